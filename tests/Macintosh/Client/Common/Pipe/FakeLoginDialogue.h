#pragma once
// A scripted login controller in the backends' place of the pipe: it
// answers as its fields say and records what it was told, one line per
// message. Shared by the tests of both backends.
#include "ZVPipe_LoginDialogue.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

class FakeLoginDialogue final : public ZVPipe_LoginDialogueIf
{
public:
    bool SendJobInfo(ZVPipe_JobRequest const& request) override;
    bool GetLoginInfo(ZVPipe_LoginAnswer& answer) override;
    bool SendJobId(unsigned jobKey, unsigned jobId) override;
    bool SendJobCancel(unsigned jobKey, unsigned errorCode, CFStringRef message) override;
    bool SendJobDone(unsigned jobKey) override;
    std::string FailureReason() const override { return failureReason; }
    std::optional<std::chrono::milliseconds> RunOutLimit() const override { return runOutLimit; }

    // Script.
    bool reachable = true;
    bool answers = true;
    std::string failureReason; // what the pipe would know of a failure
    // The wait a failure ran out, as the pipe would tell it; none: it
    // failed otherwise.
    std::optional<std::chrono::milliseconds> runOutLimit;
    EPipe_CancelType cancelType = ePipe_CancelType_Proceed;
    unsigned jobKey = 17;
    std::string account = "jdoe";
    std::string accountType = "Personal";
    std::string releaseKey = "a<b";
    std::string document = "Report";
    std::map<std::string, std::string> jobInfo; // empty: none
    bool costPreview = false;
    std::string reason; // empty: none
    // Run when the answer is handed out (a SIGTERM meanwhile, say).
    std::function<void()> onAnswer;

    // What it was told, one line per message.
    std::vector<std::string> calls;
    // The CUPS job id of the last request.
    unsigned long cupsJobId = 0;
};

// A UTF-8 copy of a CFString, "(null)" for none.
std::string utf8(CFStringRef text);

} // namespace zvtest
