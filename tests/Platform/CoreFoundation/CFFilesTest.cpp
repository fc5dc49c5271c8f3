#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A program whose file a purge or an upgrade removed while it ran keeps the
// name and folder it started with: its preferences domain (the login
// controller's cache of prompt configurations among them) stays its own.
TEST(CFFiles, TheProgramKeepsItsNameAndFolderOnceItsFileIsRemoved)
{
    for (char const* what : {"keep", "remove"}) {
        zvtest::TempDir dir;
        std::string const program = dir.file("Some Program");
        std::filesystem::copy_file(ZV_EXECUTABLE_NAME_PROBE, program);
        zvtest::ChildResult const result = zvtest::runChild(program, {program, program, what});
        EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.err;
        EXPECT_EQ(result.out, dir.path() + "\nSome Program\n") << what;
    }
}

} // namespace
