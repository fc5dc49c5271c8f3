#include "ZVPrinterUtilityApp.h"

#include "ZVClientSecurityEnvironmentBuilder.h"
#include "ZVCreatePath.h"
#include "ZVException.h"
#include "ZVFileUtil.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVProductFolder.h"
#include "ZVProtocol_Transport.h"
#include "ZVSetupHelperClient.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVTraceSwitch.h"
#include "ZVUserFolders.h"
#include "ZVVersion.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"
#include "zvMachineIdentity.h"

#include <cerrno>
#include <functional>
#include <stdexcept>

namespace {

constexpr mode_t kUserFolderMode = 0700;

void traceSevere(std::string const& text)
{
    zvErrorLog(eZVSeverityFatal).Append(text);
}

// Runs step; whatever it throws is traced under the texts an
// administrator searches the trace for, and swallowed. true when it ran
// through.
bool runTraced(std::function<void()> const& step)
{
    try {
        step();
        return true;
    } catch (std::runtime_error const& e) {
        traceSevere(std::string("std::runtime_error making clientSecurityEnvironment '") + e.what() + "'");
    } catch (std::exception const& e) {
        traceSevere(std::string("std:exception making clientSecurityEnvironment '") + e.what() + "'");
    } catch (ZVException& e) {
        ZVTraceFunction exceptionTracer(L"ZVPrinterUtilityApp::CreateSecurityFrameworkEnvironment", eFuncRetVoid,
                                        nullptr, true);
        e.zvTrace(exceptionTracer);
    } catch (...) {
        traceSevere("Unknown exception when building clientSecurityEnvironment.");
    }
    return false;
}

} // namespace

ZVPrinterUtilityApp& ZVPrinterUtilityApp::zvGetInstance()
{
    static ZVPrinterUtilityApp instance;
    return instance;
}

int ZVPrinterUtilityApp::zvInit(char* argv0)
{
    zvStartTracingWhenFilePresent(A2Wstring(kTraceFileName));
    // The product folder is made by the setup helper, whose polkit action
    // keeps the administrator's answer for the other steps that need root.
    ZVProductFolder::zvSetProductFolderTool(zvSetupHelperPath(), {"make-product-folder"});
    zvCFunctionTracer tracer("ZVPrinterUtilityApp::zvInit", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace((std::string("ZVPrinterUtility V") + kZVVersion + " started").c_str(), false);
    return zvInitUnixLoadPath(argv0);
}

int ZVPrinterUtilityApp::zvInitUnixLoadPath(char const* argv0)
{
    if (argv0 == nullptr) {
        traceSevere("pArgv0 is null.");
        return kInitNoProgramPath;
    }
    traceSevere(std::string("pArgv0='") + argv0 + "'");
    if (!zvSetLoadPathToFolderOf(argv0)) {
        traceSevere("Can't duplicate pArgv0.");
        return kInitNoMemory;
    }
    traceSevere(std::string("g_lpszLoadPath='") + zvLoadPath() + "'");
    return 0;
}

void ZVPrinterUtilityApp::zvFreeUnixLoadPath()
{
    zvFreeLoadPath();
}

void ZVPrinterUtilityApp::zvTerminate()
{
    zvCFunctionTracer tracer("ZVPrinterUtilityApp::zvTerminate", nullptr, zvCFunctionTracer::eZVRetNone);
    zvFreeUnixLoadPath();
}

bool ZVPrinterUtilityApp::AssertSecurityEnvironmentIsValid()
{
    if (m_clientSecurityEnvironment == nullptr)
        CreateSecurityFrameworkEnvironment();
    return m_clientSecurityEnvironment != nullptr;
}

void ZVPrinterUtilityApp::CreateSecurityFrameworkEnvironment()
{
    zvCFunctionTracer tracer("ZVPrinterUtilityApp::CreateSecurityFrameworkEnvironment", nullptr,
                             zvCFunctionTracer::eZVRetNone);
    std::shared_ptr<ZVClientSecurityEnvironmentIf> environment;
    bool const built = runTraced([&] {
        environment = ZVClientSecurityEnvironmentBuilder(kClientName)
                          .setCacheFolder(AssertCacheFolder())
                          .setAllowModernClient(true)
                          .Build();
    });
    if (!built)
        return;
    // Kept even when the message layer refuses its factory: the next
    // server request then fails there, not by building again.
    m_clientSecurityEnvironment = environment;
    if (runTraced([&] { ZVProtocol_Transport::SetKumiroClientFactoryIf(environment->GetKumiroClientFactoryIf()); }))
        tracer.Trace("Successfully built clientSecurityEnvironment.", true);
}

std::string ZVPrinterUtilityApp::AssertCacheFolder()
{
    zvCFunctionTracer tracer("ZVPrinterUtilityApp::AssertCacheFolder", nullptr, zvCFunctionTracer::eZVRetNone);
    std::string errorText;
    m_productFolderEnd = ZVProductFolder::zvAssertZarvelinDir(errorText);
    if (m_productFolderEnd != 0)
        throw std::runtime_error("ZVZarvelinOfficePrefs::zvAssertZarvelinDir() failed. errMsg=" + errorText);
    std::string const base = zvUserBaseFolder(ZVUserBase::kCache);
    if (base.empty())
        throw std::runtime_error("no home folder for the cache folder.");
    std::string const folder = base + "/" + kCacheFolderInCache;
    if (!zvMakeFolders(folder, kUserFolderMode))
        throw std::runtime_error("can't make the cache folder. path=" + folder + " errno=" + std::to_string(errno));
    // The discovery and token caches in it are read back as trusted: a
    // folder that someone else owns or may read or write, or a link planted
    // in its place, could feed this administrator forged answers.
    if (!zvIsPrivateFolder(folder))
        throw std::runtime_error("cache folder is not a private folder of this user (mode 0700). path=" + folder);
    tracer.TracePrintf("cacheFolder=%s", folder.c_str());
    return folder;
}
