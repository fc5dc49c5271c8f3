#include "ZVLoginControllerApp.h"

#include "ZVClientSecurityEnvironmentBuilder.h"
#include "ZVCreatePath.h"
#include "ZVException.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVProtocol_Transport.h"
#include "ZVTraceFunction.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"
#include "zvMachineIdentity.h"

#include <stdexcept>

namespace {

constexpr unsigned short kCacheFolderMode = 0700;
constexpr unsigned short kCacheFolderMask = 077;

void traceFailure(std::string const& text)
{
    zvErrorLog(eZVSeverityFatal).Append(text);
}

std::shared_ptr<ZVClientSecurityEnvironmentIf> buildEnvironment(std::string const& cacheFolder)
{
    return ZVClientSecurityEnvironmentBuilder(ZVLoginControllerApp::kClientName)
        .setCacheFolder(cacheFolder)
        .setAllowModernClient(true)
        .setAllowLegacyClient(true)
        .Build();
}

} // namespace

std::string ZVLoginControllerApp::AssertCacheFolder()
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::AssertCacheFolder", nullptr, zvCFunctionTracer::eZVRetNone);
    std::string user;
    zvGetProcessUserName(user);
    if (user.empty())
        throw std::runtime_error("zvGetProcessUserName() failed - can't get user name.");
    std::string const folder = zvRootedPath(kCacheFolderParent) + "/" + user;
    make_dir(folder, kCacheFolderMode, kCacheFolderMask);
    // The discovery and token caches are read back as trusted: a folder
    // that someone else owns, may enter, or has swapped for a link could
    // feed this user forged answers.
    if (!zvIsPrivateFolder(folder))
        throw std::runtime_error("cache folder is not a private folder of this user. path=" + folder);
    tracer.TracePrintf("cacheFolder='%s'", folder.c_str());
    return folder;
}

void ZVLoginControllerApp::CreateSecurityFrameworkEnvironment()
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::CreateSecurityFrameworkEnvironment", nullptr,
                             zvCFunctionTracer::eZVRetNone);
    try {
        // Installed before it is kept, so that a failure changes neither.
        std::shared_ptr<ZVClientSecurityEnvironmentIf> const environment = buildEnvironment(AssertCacheFolder());
        ZVProtocol_Transport::SetKumiroClientFactoryIf(environment->GetKumiroClientFactoryIf());
        m_clientSecurityEnvironment = environment;
        tracer.Trace("Successfully built clientSecurityEnvironment.", true);
    } catch (std::runtime_error const& e) {
        traceFailure(std::string("std::runtime_error making clientSecurityEnvironment '") + e.what() + "'");
    } catch (std::exception const& e) {
        traceFailure(std::string("std:exception making clientSecurityEnvironment '") + e.what() + "'");
    } catch (ZVException& e) {
        ZVTraceFunction exceptionTracer(L"ZVLoginControllerApp::CreateSecurityFrameworkEnvironment", eFuncRetVoid,
                                        nullptr, true);
        e.zvTrace(exceptionTracer);
    } catch (...) {
        traceFailure("Unknown exception when building clientSecurityEnvironment.");
    }
}
