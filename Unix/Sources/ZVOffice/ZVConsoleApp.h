#pragma once
// The frame of a console program: one instance per process, reached through
// s_pTheApp, whose Main runs the program's steps in a fixed order. Single
// threaded. The instance's destructor frees the process-wide load path
// (ZVFileUtil.h) that SetAppPath sets.
#include <string>

class ZVConsoleApp
{
public:
    static constexpr unsigned kAppNameSize = 64;

    // Keeps at most kAppNameSize - 1 bytes of the name and makes this the
    // process's instance.
    explicit ZVConsoleApp(char const* appName);
    virtual ~ZVConsoleApp();
    ZVConsoleApp(ZVConsoleApp const&) = delete;
    ZVConsoleApp& operator=(ZVConsoleApp const&) = delete;

    // The job of the program; its result becomes Main's.
    virtual long Run();
    // false ends Main with -1 before Run.
    virtual bool InitInstance();
    // Stops tracing when this object started it; that result, else 0.
    virtual long ExitInstance();
    // "-t" switches tracing on, "-v" prints the version; always true.
    virtual bool CheckCommandLineArgs(int argc, char** argv);
    virtual void PrintUsage();
    // Tracing into the program's trace file when ZV_TRACE is set, tracing
    // was asked for already, or the trace file exists.
    virtual void StartTracing();

    // On the instance: SetAppPath (appPath, or argv[0] when null),
    // StartTracing, TraceCommandLineArgs, CheckCommandLineArgs (false:
    // PrintUsage, -1), InitInstance (false: -1), Run, ExitInstance.
    // -1 when there is no instance.
    static int Main(int argc, char** argv, char** envp, char const* appPath);
    // The load path becomes the folder of path, without its final "/"
    // (empty for a path without "/"); null when memory runs out.
    static void SetAppPath(char const* path);
    // One trace record per argument and per environment entry, with
    // credentials masked.
    static void TraceCommandLineArgs(int argc, char** argv, char** envp);

    void StopTracing();
    // The version and a description line on stdout.
    void PrintVersionInfo();

    char const* AppName() const { return m_szAppName; }

    static ZVConsoleApp* s_pTheApp;

protected:
    // When tracing: the words for the job's log about a trace file every
    // user may read (zvTraceFileExposure); else empty.
    std::string TraceExposure() const;

    bool m_bTracing = false;

private:
    char m_szAppName[kAppNameSize];
};
