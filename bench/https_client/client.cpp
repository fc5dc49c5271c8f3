// The blocking client's side of bench/https_client/run.sh: one scenario
// per process against the benchmark server on 127.0.0.1, the certificate
// checked against the system store (the run points SSL_CERT_FILE at the
// test CA). Exits 1 at the first request that fails.
//
//   keepalive PORT COUNT  COUNT GETs of /small over one kept-alive connection
//   fresh PORT COUNT      COUNT GETs of /close, each on a new connection
//   get PORT              one GET of /fixed, the body thrown away
//   put PORT BYTES        one PUT of BYTES made in memory, with Content-Length
#include "VNTZVKumiroConnectionParameters.h"
#include "VNTZVKumiroSyncConnectionPool.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace VNTZVCore;

class Discard final : public ZVSyncDataWriterIf
{
public:
    void StartData() override {}
    void WriteData(unsigned char const*, unsigned long) override {}
    void EndData() override {}
};

// size bytes copied out of one pattern buffer, as a caller's body would be.
class MemoryBody final : public ZVSyncDataReaderIf
{
public:
    explicit MemoryBody(unsigned long size) : size_(size), pattern_(1 << 20, 'x') {}

    bool hasData() const override { return true; }

    unsigned long ResetDataReader() override
    {
        sent_ = 0;
        return size_;
    }

    bool ReadData(unsigned char* buffer, unsigned long& length) override
    {
        length = std::min({length, size_ - sent_, static_cast<unsigned long>(pattern_.size())});
        std::memcpy(buffer, pattern_.data(), length);
        sent_ += length;
        return length > 0;
    }

private:
    unsigned long size_;
    unsigned long sent_ = 0;
    std::vector<unsigned char> pattern_;
};

bool request(ZVKumiroSyncHttpClient& client, char const* method, char const* path)
{
    unsigned long const result = client.DoRequest(method, path);
    if (result == 0)
        return true;
    std::fprintf(stderr, "vnt_https_client: %s %s gave %lu (I/O %lu, HTTP %lu)\n", method, path, result,
                 client.GetIOErrorCode(), client.GetResponseCode());
    return false;
}

bool run(std::string const& mode, ZVKumiroSyncHttpClient& client, unsigned long count)
{
    Discard discard;
    if (mode == "keepalive" || mode == "fresh") {
        for (unsigned long i = 0; i < count; ++i) {
            client.SetResponseBodyProcessor(&discard).SetDisconnectAfterNextRequest(mode == "fresh");
            if (!request(client, "GET", mode == "fresh" ? "/close" : "/small"))
                return false;
        }
        return true;
    }
    if (mode == "get")
        return request(client.SetResponseBodyProcessor(&discard), "GET", "/fixed");
    MemoryBody body(count);
    return request(client.SetRequestBodyProvider(&body).SetResponseBodyProcessor(&discard), "PUT", "/upload");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: vnt_https_client keepalive|fresh|get|put PORT [COUNT|BYTES]\n");
        return 2;
    }
    unsigned long const port = std::strtoul(argv[2], nullptr, 10);
    unsigned long const count = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
    ZVKumiroConnectionParameters parameters("127.0.0.1", static_cast<unsigned short>(port));
    parameters.EnableSSL(true);
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncHttpClient client(nullptr, false, parameters, &pool);
    return run(argv[1], client, count) ? 0 : 1;
}
