// A client's credentials file may be damaged, cut short or written by
// someone else: whatever the protected envelope holds, and whatever JSON
// record sits inside a valid envelope, loading gives credentials, nothing
// or std::runtime_error, never anything else. The first byte picks the
// layer the rest is written to.
#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionMac.h"
#include "FileStorage.h"
#include "ProtectedStorage.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

using namespace VNT::ClientCommunications;

namespace {

struct Root
{
    zvtest::TempDir dir;
    bool const machineIdWritten =
        (zvtest::writeFile(dir.file("machine-id"), "0123456789abcdef0123456789abcdef\n"), true);
    zvtest::ScopedEnv machineId{"ZV_MACHINE_ID_FILE", dir.file("machine-id").c_str()};
    std::string security = dir.file("root");
    std::string file = ClientCredentialsStoreComposer::GetCredentialsStorageFilePathPrefix(security) + "client" +
                       ClientCredentialsStoreComposer::GetCredentialsStorageFilePathSuffix();
};

std::unique_ptr<Root> root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::make_unique<Root>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string const content(reinterpret_cast<char const*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        FileStorage(root->file, false).Save(content);
    else
        ProtectedStorage(std::make_unique<FileStorage>(root->file, false), std::make_shared<DataProtectionMac>())
            .Save(content);
    try {
        if (auto const credentials = ClientCredentialsStoreComposer::Compose(root->security)->Load("client")) {
            credentials->getId();
            credentials->getSecret();
        }
    } catch (std::runtime_error const&) {
    }
    return 0;
}
