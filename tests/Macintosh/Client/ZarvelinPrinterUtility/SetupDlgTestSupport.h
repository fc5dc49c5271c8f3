#pragma once
// What the set-up dialog tests share: an application whose security
// environment the test sets, a queue-tool runner that records each command
// and plays scripted results (its queues reported as the commands left
// them), and the texts of the alerts a scripted user dumped.
#include "HeadlessApp.h"
#include "RecordedQueues.h"
#include "ZVPrinterSetup.h"
#include "ZVPrinterUtilityAppIf.h"

#include <deque>
#include <string>
#include <vector>

namespace zvtest {

class FakeUtilityApp final : public ZVPrinterUtilityAppIf
{
public:
    bool AssertSecurityEnvironmentIsValid() override
    {
        ++asked;
        return valid;
    }
    int ProductFolderEnd() const override { return productFolderEnd; }
    bool valid = true;
    int asked = 0;
    int productFolderEnd = 0;
};

class RecordingRunner
{
public:
    struct Result
    {
        int status = 0;
        std::string output;
    };

    ZVPrinterCommandRunner runner()
    {
        return [this](std::vector<std::string> const& argv, bool, std::string& text) {
            commands.push_back(argv);
            Result const result = results.empty() ? Result{} : results.front();
            if (!results.empty())
                results.pop_front();
            text = result.status == 0 ? std::string() : result.output;
            queues.ran(argv, result.status);
            return result.status;
        };
    }

    // What the printing system reports of the queues the commands made.
    ZVQueueReader reader() { return queues.reader(); }

    // Whether the printing system answers, as the set-up asks after a failure.
    std::function<bool()> reachable()
    {
        return [this] { return systemAnswers; };
    }

    std::vector<std::vector<std::string>> commands;
    RecordedQueues queues;
    // Played in order; every later command succeeds.
    std::deque<Result> results;
    bool systemAnswers = true;
};

// The steps that wait for an alert, dump the windows to file and press OK.
inline std::string alertSteps(std::string const& file)
{
    return "wait NSAlert\ndump \"" + file + "\"\nanswer OK\n";
}

// What the alert in a dump written by alertSteps says ("" when none): its
// message and informative text on two lines.
inline std::string alertText(std::string const& file)
{
    rapidjson::Document const dump = readDump(file);
    rapidjson::Value const* alert = findInDump(dump, "window", "NSAlert");
    auto const textOf = [alert](char const* id) {
        rapidjson::Value const* text = alert != nullptr ? findInDump(*alert, "id", id) : nullptr;
        return std::string(text != nullptr && text->HasMember("text") ? (*text)["text"].GetString() : "");
    };
    if (alert == nullptr)
        return "";
    return textOf("message") + "\n" + textOf("informative");
}

// The icon of the alert in a dump written by alertSteps: "dialog-error" for
// a failure, "dialog-information" for a note.
inline std::string alertIcon(std::string const& file)
{
    rapidjson::Document const dump = readDump(file);
    rapidjson::Value const* icon = findInDump(dump, "id", "icon");
    return icon != nullptr && icon->HasMember("icon") ? (*icon)["icon"].GetString() : "";
}

} // namespace zvtest
