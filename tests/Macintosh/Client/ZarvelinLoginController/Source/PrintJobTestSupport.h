#pragma once
// What a print job meets outside itself, scripted for tests: a user who
// answers each prompt window, the pipe connection that takes the answer,
// and clocks the test moves by hand.
#include "CFTestSupport.h"
#include "ZVLoginControllerApp.h"
#include "ZVPrintJob.h"
#include "ZVPrintJobDialogs.h"
#include "ZVPromptWindowsIf.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zvjobtest {

// One window the user saw: its features, and whether it was modal.
struct ShownWindow
{
    bool modal = true;
    std::vector<std::string> features;
};

// Answers every modal prompt with OK unless onModal says otherwise; the
// non-modal cost preview opens. Called on the job's thread only.
class ScriptedWindows : public ZVPromptWindowsIf
{
public:
    // The result of a modal window (0 OK, 1 cancelled); may act for the
    // user first (a login, for one).
    std::function<int(ShownWindow const&)> onModal = [](ShownWindow const&) { return 0; };

    int ExecModalDlg(ZVPrintJobDialogsIf* model) override
    {
        shown.push_back(windowOf(*model, true));
        return onModal(shown.back());
    }
    int ExecNonModalDlg(ZVPrintJobDialogsIf* model) override
    {
        shown.push_back(windowOf(*model, false));
        return 0;
    }
    void WithdrawPrompt(std::uint32_t jobKey) override { withdrawn.push_back(jobKey); }
    int ExecDialogUpdate(ZVPrintJobDialogsIf* model) override
    {
        std::map<std::string, std::string> labels;
        for (ZVLableT const& label : model->zvGetDialogData().labels)
            if (!label.name.empty())
                labels[label.name] = label.text;
        updates.push_back(labels);
        return 0;
    }
    void Alert(char const* title, char const* message) override { alerts.emplace_back(title, message); }
    // The jobs' alerts never wait: each is recorded with its cause.
    void AlertCause(std::string const& cause, char const* title, char const* message) override
    {
        causes.push_back(cause);
        alerts.emplace_back(title, message);
    }
    bool ConfirmAlert(char const*, char const*) override { return true; }
    ZVScreenArea WorkArea() override { return {1280, 800}; }
    void BecomeFrontMostApp() override {}
    bool AppEnding() override { return ending; }
    void SaveFrontAppIfNotSelf() override {}
    void RestoreFrontApp() override {}

    // The first feature of every window shown, in order.
    std::vector<std::string> firstFeatures() const
    {
        std::vector<std::string> names;
        for (ShownWindow const& window : shown)
            names.push_back(window.features.empty() ? "(none)" : window.features.front());
        return names;
    }

    std::vector<ShownWindow> shown;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<std::string> causes;
    std::vector<std::map<std::string, std::string>> updates;
    std::vector<std::uint32_t> withdrawn;
    // Whether the application is ending (AppEnding).
    bool ending = false;

private:
    static ShownWindow windowOf(ZVPrintJobDialogsIf& model, bool modal)
    {
        ShownWindow window{modal, {}};
        for (ZVFeatureT const& feature : model.zvGetDialogData().features)
            window.features.push_back(feature.name);
        return window;
    }
};

// One answer as the pipe connection received it.
struct ReceivedAnswer
{
    unsigned connectionKey = 0;
    EPipe_CancelType cancelType = ePipe_CancelType_Proceed;
    std::string account;
    std::string accountType;
    std::string releaseKey;
    std::string document;
    std::string code;     // item0 of the combined job information
    std::string billable; // item1
    bool costPreview = false;
    std::string reason;
};

inline std::string textOrEmpty(CFStringRef text)
{
    return text != nullptr ? utf8Of(text) : std::string();
}

inline std::string textAtPath(CFDictionaryRef dictionary, char const* first, char const* second)
{
    if (dictionary == nullptr)
        return {};
    auto const inner = static_cast<CFDictionaryRef>(CFDictionaryGetValue(dictionary, makeString(first).get()));
    if (inner == nullptr)
        return {};
    return textOrEmpty(static_cast<CFStringRef>(CFDictionaryGetValue(inner, makeString(second).get())));
}

class RecordingAnswers : public ZVPipeAnswerIf
{
public:
    void SetLoginInfo(unsigned connectionKey, EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info) override
    {
        ReceivedAnswer answer;
        answer.connectionKey = connectionKey;
        answer.cancelType = cancelType;
        if (info != nullptr) {
            answer.account = textOrEmpty(info->account.get());
            answer.accountType = textOrEmpty(info->accountType.get());
            answer.releaseKey = textOrEmpty(info->releaseKey.get());
            answer.document = textOrEmpty(info->document.get());
            answer.code = textAtPath(info->combinedJobInfo.get(), "item0", "name");
            answer.billable = textAtPath(info->combinedJobInfo.get(), "item1", "name");
            answer.costPreview = info->costPreview;
            answer.reason = textOrEmpty(info->reason.get());
        }
        std::lock_guard const lock(m_mutex);
        m_answers.push_back(answer);
    }
    std::vector<ReceivedAnswer> answers() const
    {
        std::lock_guard const lock(m_mutex);
        return m_answers;
    }
    bool AnswerAwaited(unsigned) override { return backendWaits; }
    unsigned CupsJobId(unsigned) override { return cupsJobId; }

    // Whether the backends still wait for their answers.
    std::atomic<bool> backendWaits{true};
    // cupsd's id every job's backend sent.
    unsigned cupsJobId = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedAnswer> m_answers;
};

// Clocks that move only when the test says so.
struct ManualClocks
{
    std::atomic<std::time_t> now{1000};
    std::atomic<std::int64_t> monotonic{5000000000};

    ZVPrintJobClock clock()
    {
        return ZVPrintJobClock{[this] { return now.load(); }, [this] { return monotonic.load(); }};
    }
};

// The dictionary of a document (its root element is a key of it).
inline zvCFRef<CFDictionaryRef> parseXml(std::string const& xml)
{
    return zvCFRef(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(
                                   reinterpret_cast<unsigned char const*>(xml.data()), static_cast<long>(xml.size())));
}

inline zvCFRef<CFStringRef> cfText(char const* text)
{
    return zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

} // namespace zvjobtest
