#include "BackendTestSupport.h"

#include "ZVPathRoot.h"
#include "ZVZarvelinOfficePrefs.h"

#include <cstdlib>
#include <filesystem>

namespace zvtest {

namespace {

class ProductRootEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ::setenv("ZV_ROOT", productRoot().c_str(), 1); }
    void TearDown() override { ::unsetenv("ZV_ROOT"); }
};

[[maybe_unused]] ::testing::Environment* const kProductRoot =
    ::testing::AddGlobalTestEnvironment(new ProductRootEnvironment);

} // namespace

std::string const& productRoot()
{
    static TempDir const root;
    return root.path();
}

std::string productFile(char const* productPath)
{
    std::string const path = zvRootedPath(productPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
}

void writePrefs(std::string const& content)
{
    writeFile(productFile("/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"), content);
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
}

void writeControlJobNames(std::string const& content)
{
    std::string const path = productFile("/Library/Application Support/Zarvelin/ZVControlJobNames.txt");
    if (content.empty())
        std::filesystem::remove(path);
    else
        writeFile(path, content);
}

std::string CapturedStream::text() const
{
    std::fflush(m_file);
    std::rewind(m_file);
    std::string result;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
        result.append(chunk, got);
    return result;
}

bool checkArgs(TestBackend& backend, std::vector<std::string> args)
{
    backend.arguments = std::move(args);
    std::vector<char*> argv;
    for (std::string& arg : backend.arguments)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return backend.CheckCommandLineArgs(static_cast<int>(backend.arguments.size()), argv.data());
}

bool traceHas(std::vector<TraceLine> const& lines, std::string const& text)
{
    for (TraceLine const& line : lines) {
        if (line.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace zvtest
