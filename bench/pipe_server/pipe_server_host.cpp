// The login controller's pipe server on its own, for bench/pipe_server:
// it listens on the first free pipe port and writes that port to the ready
// file, then answers each line on stdin with the CPU time the process has
// used so far (user and system, every thread, in microseconds), until
// stdin ends. Jobs are refused at once: the connections it is driven by
// only ask for the port name.
#include "ZVPipe_Controller.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

class NoJobs : public ZVPrintJobManagerIf
{
public:
    unsigned AddJob(unsigned, CFStringRef, CFStringRef, CFStringRef, CFStringRef) override { return 0; }
    void SetJobID(unsigned, unsigned) override {}
    void zvMarkJobToRemove(unsigned) override {}
    void WithdrawJob(unsigned) override {}
};

long long cpuMicroseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto const micros = [](timeval const& time) { return time.tv_sec * 1000000LL + time.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

bool awaitPort(ZVPipe_Controller const& controller)
{
    for (int tries = 0; tries < 1000 && controller.port() == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return controller.port() != 0;
}

// Whole or not at all, so that the waiting script never reads half a port.
bool writeReadyFile(std::string const& path, unsigned port)
{
    std::string const partial = path + ".partial";
    std::ofstream(partial) << port << '\n';
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: pipe_server_host READY_FILE\n";
        return 2;
    }
    NoJobs jobs;
    ZVPipe_Controller controller(jobs);
    if (controller.zvInitialize() != 0 || !awaitPort(controller) || !writeReadyFile(argv[1], controller.port()))
        return 1;
    for (std::string line; std::getline(std::cin, line);)
        std::cout << cpuMicroseconds() << std::endl;
    controller.zvTerminate();
    return 0;
}
