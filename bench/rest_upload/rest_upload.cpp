// The submitter's side of bench/rest_upload/run.sh: one job through
// VokRESTJobSubmitter to the daemon's port, its content in pieces of
// 262144 bytes cut from one buffer (as the backend reads the print data),
// then the peak RSS of this process.
// usage: rest_upload MIB
#include "VokRESTJobSubmitter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr long kPiece = 262144;

std::vector<unsigned char> pieceBytes()
{
    std::vector<unsigned char> piece(kPiece);
    for (long i = 0; i < kPiece; ++i)
        piece[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i % 251);
    return piece;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rest_upload MIB\n");
        return 2;
    }
    long const pieces = std::atol(argv[1]) * (1 << 20) / kPiece;
    std::vector<unsigned char> const piece = pieceBytes();
    try {
        VokRESTJobSubmitter submitter(L"bench", L"bench", L"ipp://127.0.0.1/bench", L"bench-host");
        submitter.StartJob(L"bench.pdf", L"00000000-0000-0000-0000-000000000001", L"bench", L"bench",
                           L"ipp://127.0.0.1/bench", L"bench-host", 1, L"bench-host", L"bench");
        for (long i = 0; i < pieces; ++i)
            submitter.WriteJobData(piece.data(), kPiece);
        submitter.EndJob();
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "rest_upload: %s\n", failure.what());
        return 1;
    }
    std::printf("%ld\n", peakKiB());
    return 0;
}
