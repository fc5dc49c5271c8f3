// The lines a backend gives a job it holds, as the job's status shows them:
// the user rule's line for a destination whose policy does not
// authenticate (the lpadmin command that mends it) and for one that named
// no policy (how to release the job), and the service wait's release text
// for a job whose number is known and for one whose is not. Beside each,
// in the same run, the anchor: a line of the same length joined from its
// pieces by bare concatenation, what a line with nothing to quote costs at
// the least.
#include "ZVJobUserRule.h"
#include "ZVServiceWait.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A destination's name of the length cupsd allows, with the hyphens a
// long name has.
ZVJobDestination const kDestination{
    "MAIN-BUILDING-WEST-WING-FLOOR-3-COLOUR-LASER-A3-DUPLEX-RECTO-VERSO-STAPLE-PUNCH-BOOKLET-HIGH-CAPACITY-TRAY-02-"
    "SECURE-RELEASE",
    ZVDestinationKind::kPrinter};
constexpr char kUser[] = "alice";
constexpr unsigned long kJob = 4242;

ZVQueuePolicyAnswer answerOf(ZVPolicyReply reply, std::string policy, std::string text)
{
    ZVQueuePolicyAnswer answer;
    answer.reply = reply;
    answer.policy = std::move(policy);
    answer.text = std::move(text);
    return answer;
}

// The anchor: pieces of a line joined as they stand.
void joinPieces(benchmark::State& state, std::string const& line)
{
    std::string const first = line.substr(0, line.size() / 3);
    std::string const second = line.substr(first.size(), line.size() / 3);
    std::string const rest = line.substr(first.size() + second.size());
    for (auto _ : state) {
        std::string joined = first;
        joined += second;
        joined += rest;
        benchmark::DoNotOptimize(joined);
    }
}

void BM_MendLine_UserRule(benchmark::State& state)
{
    ZVQueuePolicyAnswer const answer = answerOf(ZVPolicyReply::kPolicy, "default", {});
    for (auto _ : state) {
        std::string line = zvUncheckedUserLine(kDestination, answer, kUser, kJob);
        benchmark::DoNotOptimize(line);
    }
}

void BM_MendLine_Concatenation(benchmark::State& state)
{
    joinPieces(state, zvUncheckedUserLine(kDestination, answerOf(ZVPolicyReply::kPolicy, "default", {}), kUser, kJob));
}

void BM_NoPolicyLine_UserRule(benchmark::State& state)
{
    ZVQueuePolicyAnswer const answer = answerOf(ZVPolicyReply::kNoPolicy, {}, "the answer named none");
    for (auto _ : state) {
        std::string line = zvUncheckedUserLine(kDestination, answer, kUser, kJob);
        benchmark::DoNotOptimize(line);
    }
}

void BM_NoPolicyLine_Concatenation(benchmark::State& state)
{
    joinPieces(state, zvUncheckedUserLine(kDestination, answerOf(ZVPolicyReply::kNoPolicy, {}, "the answer named none"),
                                          kUser, kJob));
}

void BM_ReleaseText_ServiceWait(benchmark::State& state)
{
    unsigned long const job = static_cast<unsigned long>(state.range(0));
    for (auto _ : state) {
        std::string text = zvReleaseHeldJobText(job);
        benchmark::DoNotOptimize(text);
    }
}

void BM_ReleaseText_Concatenation(benchmark::State& state)
{
    joinPieces(state, zvReleaseHeldJobText(static_cast<unsigned long>(state.range(0))));
}

} // namespace

BENCHMARK(BM_MendLine_UserRule)->Apply(zvBenchRepeated);
BENCHMARK(BM_MendLine_Concatenation)->Apply(zvBenchRepeated);
BENCHMARK(BM_NoPolicyLine_UserRule)->Apply(zvBenchRepeated);
BENCHMARK(BM_NoPolicyLine_Concatenation)->Apply(zvBenchRepeated);
// A job whose number is known, and one whose is not (0).
BENCHMARK(BM_ReleaseText_ServiceWait)->Arg(kJob)->Arg(0)->Apply(zvBenchRepeated);
BENCHMARK(BM_ReleaseText_Concatenation)->Arg(kJob)->Arg(0)->Apply(zvBenchRepeated);
