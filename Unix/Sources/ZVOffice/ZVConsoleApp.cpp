/*
 * A base for console programs. The constructor records the instance in a static pointer, and Main
 * drives that instance in a fixed order: load path, tracing, traced arguments and environment
 * (secrets masked), argument check, InitInstance, Run, ExitInstance. The default Run, InitInstance
 * and PrintUsage do nothing and report success. m_bTracing, set by -t or a trace switch, decides
 * whether tracing is stopped at exit.
 */
#include "ZVConsoleApp.h"

#include "ZVFileUtil.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"
#include "ZVTraceFunction.h"
#include "ZVTraceSwitch.h"
#include "ZVVersion.h"
#include "zvSecretMask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ZVConsoleApp* ZVConsoleApp::s_pTheApp = nullptr;

namespace {

constexpr wchar_t kTraceFileName[] = L"ZVPMon.log";
constexpr char kTraceSwitch[] = "ZV_TRACE";
constexpr char kVersionText[] = "Zarvelin Document Accounting";

void traceIndexed(ZVTrace& tracer, wchar_t const* label, int index, char const* text)
{
    tracer << label << L"[" << index << L"]='";
    if (text != nullptr)
        tracer << A2Wstring(text);
    tracer << L"'.";
    tracer.log();
}

} // namespace

ZVConsoleApp::ZVConsoleApp(char const* appName)
{
    // Truncates to the buffer and always ends with a NUL; a null name becomes empty.
    std::snprintf(m_szAppName, sizeof m_szAppName, "%s", appName != nullptr ? appName : "");
    s_pTheApp = this;
}

ZVConsoleApp::~ZVConsoleApp()
{
    zvFreeLoadPath();
    // Clears the static only if no later instance has replaced it.
    if (s_pTheApp == this)
        s_pTheApp = nullptr;
}

long ZVConsoleApp::Run()
{
    return 0;
}

bool ZVConsoleApp::InitInstance()
{
    return true;
}

long ZVConsoleApp::ExitInstance()
{
    return m_bTracing ? ZVTrace::stopTracing() : 0;
}

bool ZVConsoleApp::CheckCommandLineArgs(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) {
            m_bTracing = true;
            StartTracing();
        } else if (std::strcmp(argv[i], "-v") == 0) {
            PrintVersionInfo();
        }
    }
    return true;
}

void ZVConsoleApp::PrintUsage() {}

void ZVConsoleApp::StartTracing()
{
    std::wstring const file = getTracingFile(kTraceFileName);
    // Tracing starts when ZV_TRACE is set, when tracing is already on, or when the trace switch
    // for that file is on.
    if (std::getenv(kTraceSwitch) == nullptr && !m_bTracing && !zvIsTraceSwitchOn(W2Astring(file)))
        return;
    m_bTracing = true;
    ZVTrace::startTracing(file, eZVSeverityTrace, true);
}

std::string ZVConsoleApp::TraceExposure() const
{
    return m_bTracing ? zvTraceFileExposure(kTraceFileName) : std::string();
}

int ZVConsoleApp::Main(int argc, char** argv, char** envp, char const* appPath)
{
    ZVConsoleApp* app = s_pTheApp;
    if (app == nullptr)
        return -1;
    // Falls back to argv[0], or to null when there are no arguments.
    SetAppPath(appPath != nullptr ? appPath : (argc > 0 ? argv[0] : nullptr));
    app->StartTracing();
    TraceCommandLineArgs(argc, argv, envp);
    if (!app->CheckCommandLineArgs(argc, argv)) {
        app->PrintUsage();
        return -1;
    }
    if (!app->InitInstance())
        return -1;
    long const result = app->Run();
    app->ExitInstance();
    // ExitInstance's result is ignored; Run's result is narrowed to int.
    return static_cast<int>(result);
}

void ZVConsoleApp::SetAppPath(char const* path)
{
    zvSetLoadPathToFolderOf(path);
}

void ZVConsoleApp::TraceCommandLineArgs(int argc, char** argv, char** envp)
{
    ZVTraceFunction tracer(L"ZVConsoleApp::TraceCommandLineArgs", eFuncRetVoid, nullptr, true);
    if (!tracer.isTracing())
        return;
    for (int i = 0; i < argc; ++i)
        traceIndexed(tracer, L"argvec", i, argv[i] != nullptr ? zvMaskURIPasswords(argv[i]).c_str() : nullptr);
    for (int i = 0; envp != nullptr && envp[i] != nullptr; ++i)
        traceIndexed(tracer, L"envvec", i, zvMaskEnvironmentEntry(envp[i]).c_str());
}

void ZVConsoleApp::StopTracing()
{
    if (m_bTracing)
        ZVTrace::stopTracing();
}

void ZVConsoleApp::PrintVersionInfo()
{
    std::printf("%d.%d.%d.%d\n%s\n", kZVVersionParts[0], kZVVersionParts[1], kZVVersionParts[2], kZVVersionParts[3],
                kVersionText);
}
