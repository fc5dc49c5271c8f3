// The shared preferences file and its companions (the printer-command job
// names, the routing daemon's server name) are read by every program of
// the product and written by an administrator's editor as much as by the
// set-up utility: whatever they hold, each value reads as a value or its
// default, and what is read writes back to a file that reads the same.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVInitPrefs.h"
#include "ZVVOKConfigFiles.h"
#include "ZVZarvelinOfficePrefs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

struct Root
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv root{"ZV_ROOT", dir.path().c_str()};
    std::string folder = dir.file("Library/Application Support/Zarvelin");
    std::string prefs = folder + "/ZarvelinOfficePrefs";
    std::string names = folder + "/ZVControlJobNames.txt";
    std::string yal = folder + "/VOK/ZVVOKYAL.cfg";
    std::string copy = dir.file("copy");
};

std::unique_ptr<Root> root;

void readShared()
{
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    ZV_TEB_SYS_NAME_CFG config;
    ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(config);
    ZVZarvelinOfficePrefs::zvGetFeatureSelection();
    ZVZarvelinOfficePrefs::zvGetLogoFile();
    ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob();
    ZVZarvelinOfficePrefs::zvGetUserIDLabelText();
    ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB();
    ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout();
    ZVZarvelinOfficePrefs::zvGetLocalServiceWaitLimit();
    ZVZarvelinOfficePrefs::zvGetCurrency();
    ZVZarvelinOfficePrefs::zvGetUseCachedLogin();
    ZVZarvelinOfficePrefs::zvGetPromptForPasssword();
    ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts();
    ZVZarvelinOfficePrefs::zvGetTitleUserSubmitters();
    ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues();
    ZVZarvelinOfficePrefs::zvGetAccountingServerCertificate("yal.example.test");
    std::wstring systemName;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(systemName);
    std::set<std::string> names;
    bool fromFile = false;
    ZVZarvelinOfficePrefs::zvGetGetControlJobNames(root->names.c_str(), names, fromFile);
    std::string server;
    ZVVOKConfigFiles::zvLoadYALServer(server);
}

// The file as the set-up utility would write it back reads the same.
void roundTrip(std::string const& path)
{
    ZVInitPrefs prefs(path);
    prefs.GetRGBColor("BackgroundColor", RGBColor{1, 2, 3});
    prefs.GetInteger("FeatureSelection", 0);
    prefs.GetULong("Timeout", 0);
    prefs.GetBool("UseCachedLogin", false);
    std::string const text = prefs.GetString("UserIDLabelText", "");
    std::filesystem::copy_file(path, root->copy, std::filesystem::copy_options::overwrite_existing);
    ZVInitPrefs written(root->copy);
    written.SetWriteable(true);
    if (!written.WritePrefsFile())
        return; // a pair that would not read back the same is refused
    if (ZVInitPrefs(root->copy).GetString("UserIDLabelText", "") != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::make_unique<Root>();
    std::filesystem::create_directories(root->folder + "/VOK");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    for (std::string const* path : {&root->prefs, &root->names, &root->yal})
        zvtest::writeFile(*path, text);
    readShared();
    roundTrip(root->prefs);
    return 0;
}
