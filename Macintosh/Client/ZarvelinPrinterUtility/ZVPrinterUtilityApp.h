#pragma once
// The printer set-up application's object: its trace file, the load path
// and the client security environment through which the dialogs reach the
// servers. The environment is built on the first server request of a
// dialog and kept until the program ends; a failed build leaves none, and
// the next request tries again. Everything runs on the main thread.
//
// The per-user cache folder of the security framework client is
// "$XDG_CACHE_HOME/zarvelin/printerutility" ("~/.cache" when the variable
// is unset), made 0700. It is used only when it is a real folder (never a
// link) owned by this user that nobody else may enter: its caches are read
// back as trusted.
#include "ZVClientSecurityEnvironment.h"

#include <memory>
#include <string>

class ZVPrinterUtilityApp
{
public:
    static constexpr char const* kClientName = "zvprintadmin";
    static constexpr char const* kTraceFileName = "ZVPrinterUtil.log";
    static constexpr char const* kCacheFolderInCache = "zarvelin/printerutility";
    // The program path missing, or its copy failed.
    static constexpr int kInitNoProgramPath = 5;
    static constexpr int kInitNoMemory = 3;

    // The program's instance.
    static ZVPrinterUtilityApp& zvGetInstance();

    ZVPrinterUtilityApp() = default;
    virtual ~ZVPrinterUtilityApp() = default;
    ZVPrinterUtilityApp(ZVPrinterUtilityApp const&) = delete;
    ZVPrinterUtilityApp& operator=(ZVPrinterUtilityApp const&) = delete;

    // Starts tracing when the trace file is in the trace folder, then sets
    // the load path; 0, or the exit status of a program that cannot start.
    int zvInit(char* argv0);
    // The load path becomes the folder of argv0 without its final "/"
    // (empty when argv0 holds no "/"); 0, kInitNoProgramPath or
    // kInitNoMemory.
    int zvInitUnixLoadPath(char const* argv0);
    void zvFreeUnixLoadPath();
    void zvTerminate();

    // Builds the environment when there is none; whether there is one now.
    bool AssertSecurityEnvironmentIsValid();
    // A failed build is traced (severity 7) and leaves no environment.
    // Throws nothing.
    void CreateSecurityFrameworkEnvironment();
    // The cache folder's path, made when missing. Throws std::runtime_error
    // when the product folder cannot be made, when the folder cannot be
    // made, or when it is not a private folder of this user.
    std::string AssertCacheFolder();

    // How the last build's step that makes the product folder ended:
    // zvAssertZarvelinDir's status, 0 when it was not needed or done.
    int ProductFolderEnd() const { return m_productFolderEnd; }

    // Empty until a build succeeded.
    std::shared_ptr<ZVClientSecurityEnvironmentIf> GetClientSecurityEnvironment() const
    {
        return m_clientSecurityEnvironment;
    }

private:
    std::shared_ptr<ZVClientSecurityEnvironmentIf> m_clientSecurityEnvironment;
    int m_productFolderEnd = 0;
};
