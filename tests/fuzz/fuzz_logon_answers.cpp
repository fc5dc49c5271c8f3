// The server's answers to a logon, taken apart from the input: the first
// byte picks the offered methods and the order of the engine's two reports;
// then each answer is a status byte pair, a length byte and that many body
// bytes. Every exchange must end, with 0, 1 or the time-out of a silent
// server, and send no more requests than it got answers for plus one.
#include "ScriptedEngine.h"
#include "ZVSyncLogon.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::deque<zvkumirotest::Answer> answersOf(std::uint8_t const* data, std::size_t size)
{
    std::deque<zvkumirotest::Answer> answers;
    std::size_t at = 0;
    while (at + 3 <= size) {
        unsigned long const status = (data[at] << 8 | data[at + 1]) % 600;
        std::size_t const length = data[at + 2];
        at += 3;
        std::size_t const taken = length < size - at ? length : size - at;
        answers.push_back(zvkumirotest::answer(status, std::string(reinterpret_cast<char const*>(data + at), taken)));
        at += taken;
    }
    return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    zvkumirotest::ScriptedEngine engine;
    engine.answerFirst = (data[0] & 1) != 0;
    engine.answers = answersOf(data + 1, size - 1);
    std::size_t const scripted = engine.answers.size();
    ZVSyncLogon logon;
    logon.Initialize(&engine, &engine);
    unsigned long const methods = data[0] & 24;
    unsigned long const result = logon.LogonToServer(L"alice", L"", "phrase", methods, 1);
    if ((result != 0 && result != 1 && result != 13) || engine.sent.size() > scripted + 1) {
        std::fprintf(stderr, "logon ended with %lu after %zu requests\n", result, engine.sent.size());
        std::abort();
    }
    return 0;
}
