#include "BackendTestSupport.h"

#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "ZVPathRoot.h"
#include "ZVZarvelinOfficePrefs.h"

#include <filesystem>
#include <optional>

namespace zvtest {

namespace {

class ProductRootEnvironment : public ::testing::Environment
{
public:
    // The keys files as the package installs them, the shared-engine keys
    // set to the site's own as the README asks: the backends and the
    // programs the tests start read them from the tree.
    void SetUp() override
    {
        installShippedKeys(productRoot(), kSiteEngineKeys);
        m_root.emplace("ZV_ROOT", productRoot().c_str());
    }
    void TearDown() override { m_root.reset(); }

private:
    std::optional<ScopedEnv> m_root;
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
