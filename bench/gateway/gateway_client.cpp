// The client sides of bench/gateway/run.sh: COUNT small GETs of /small over
// one kept-alive HTTPS connection to the benchmark server on 127.0.0.1,
// with the server's public key pinned to CERT (base64 DER), either through
// the HTTP service gateway (a request and a gateway call each) or straight
// with the blocking client (one client for every call). Each call is timed
// alone; prints "total T min A median B max C" in seconds. Exits 1 at the
// first call that fails.
//
//   gateway PORT COUNT CERT
//   direct PORT COUNT CERT
#include "HttpClientServiceGatewayFactory.h"
#include "Service.h"
#include "ServiceDto.h"
#include "ServiceRequest.h"
#include "VNTZVKumiroConnectionParameters.h"
#include "VNTZVKumiroSyncConnectionPool.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using Clock = std::chrono::steady_clock;

// Seconds per call, or empty when a call failed.
std::vector<double> timeCalls(unsigned long count, std::function<bool()> const& call)
{
    std::vector<double> seconds;
    seconds.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        auto const start = Clock::now();
        if (!call())
            return {};
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return seconds;
}

std::vector<double> viaGateway(std::string const& port, unsigned long count, std::string const& cert)
{
    ServiceDto record;
    record.serviceName = "bench";
    record.endpointUrl = "https://127.0.0.1:" + port;
    record.endpointCert = cert;
    auto const gateway = HttpClientServiceGatewayFactory::Create(nullptr, false)->Create(Service::Create(record));
    return timeCalls(count, [&gateway] {
        auto const response =
            gateway->CallForString(ServiceRequest::Create("GET", "/small", "1"), VNT::Cancellation::Token::none());
        if (response->getHttpStatus() == 200)
            return true;
        std::fprintf(stderr, "gateway_client: status %d\n", response->getHttpStatus());
        return false;
    });
}

class Discard final : public VNTZVCore::ZVSyncDataWriterIf
{
public:
    void StartData() override {}
    void WriteData(unsigned char const*, unsigned long) override {}
    void EndData() override {}
};

std::vector<double> direct(std::string const& port, unsigned long count, std::string const& cert)
{
    VNTZVCore::ZVKumiroConnectionParameters parameters("127.0.0.1", static_cast<unsigned short>(std::stoul(port)));
    parameters.EnableSSL(true).CertificateValidationPolicy({2, cert});
    VNTZVCore::ZVKumiroSyncConnectionPool pool(nullptr);
    VNTZVCore::ZVKumiroSyncHttpClient client(nullptr, false, parameters, &pool);
    Discard discard;
    return timeCalls(count, [&] {
        client.AddRequestHeader("Contract-Version", "1").SetResponseBodyProcessor(&discard);
        unsigned long const result = client.DoRequest("GET", "/small");
        if (result == 0)
            return true;
        std::fprintf(stderr, "gateway_client: result %lu (I/O %lu)\n", result, client.GetIOErrorCode());
        return false;
    });
}

double total(std::vector<double> const& seconds)
{
    double sum = 0;
    for (double s : seconds)
        sum += s;
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: gateway_client gateway|direct PORT COUNT CERT\n");
        return 2;
    }
    std::string const mode = argv[1];
    unsigned long const count = std::strtoul(argv[3], nullptr, 10);
    auto seconds = mode == "gateway" ? viaGateway(argv[2], count, argv[4]) : direct(argv[2], count, argv[4]);
    if (seconds.empty())
        return 1;
    std::sort(seconds.begin(), seconds.end());
    std::printf("total %.6f min %.6f median %.6f max %.6f\n", total(seconds), seconds.front(),
                seconds[seconds.size() / 2], seconds.back());
    return 0;
}
