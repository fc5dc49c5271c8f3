#pragma once
// A prompt model for the window tests: a fixed dialog, scripted search
// pages, and a log of what the windows asked of it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZVPrintJobDialogsIf.h"

namespace zvtest {

// One scripted answer of a billing-code look-up.
struct FakeBCPage
{
    // Together with hasList this decides what a look-up returns: true only when both are set.
    bool ok = true;
    // When false, the caller's list reference is left untouched, so a list handed out earlier
    // stays where it is.
    bool hasList = true;
    std::vector<std::pair<std::string, std::string>> codes = {}; // name, description
    // FetchBillingCodes copies this into the caller's enumId. FetchMoreBillingCodes ignores it.
    std::uint32_t enumId = 0;                                    // for a search
    // Only FetchMoreBillingCodes copies this into the caller's more flag. A first search never
    // reads it.
    bool more = false;                                           // for a further page
};

// One logged FetchBillingCodes call: the criteria converted to UTF-8, and both mode flags exactly
// as they were passed.
struct FakeSearchCall
{
    std::string text;
    bool anywhere = false;
    bool byCode = false;
};

// Returns a new array whose reference the caller owns. It holds one dictionary per pair, keyed
// name and description, and an empty vector gives an empty array. Each string and row is released
// right after insertion, because the CFType callbacks make the dictionary and the array retain
// what they hold.
inline CFArrayRef newCodeList(std::vector<std::pair<std::string, std::string>> const& codes)
{
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto const& [name, description] : codes) {
        CFMutableDictionaryRef row =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFStringRef n = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
        CFStringRef d = CFStringCreateWithCString(nullptr, description.c_str(), kCFStringEncodingUTF8);
        CFDictionarySetValue(row, CFSTR("name"), n);
        CFDictionarySetValue(row, CFSTR("description"), d);
        CFArrayAppendValue(list, row);
        CFRelease(n);
        CFRelease(d);
        CFRelease(row);
    }
    return list;
}

class FakePromptModel : public ZVPrintJobDialogsIf
{
public:
    ZVDialogData data;
    std::uint32_t jobKey = 0;
    std::atomic<bool> jobWaits{true}; // read by the window on the main thread
    // FetchBillingCodes consumes this front first, one page per call. FetchMoreBillingCodes uses
    // moreAnswers in the same way.
    std::deque<FakeBCPage> searchAnswers;
    std::deque<FakeBCPage> moreAnswers;
    // Appended on each FetchBillingCodes call before the scripted answer is taken, so failed
    // searches are logged too.
    std::vector<FakeSearchCall> searches;
    std::vector<std::uint32_t> moreCalls;
    std::vector<std::uint32_t> deletedEnums;
    // Holds a copy of each feature taken after onAccept ran, so any change onAccept made to the
    // feature is visible here.
    std::vector<ZVFeatureAcceptData> accepted;
    // Decides each feature's acceptance; by default every feature is done.
    std::function<int(ZVFeatureAcceptData&)> onAccept = [](ZVFeatureAcceptData&) { return 0; };

    ZVDialogData& zvGetDialogData() override { return data; }
    std::uint32_t zvGetJobKey() override { return jobKey; }
    bool zvJobWaits() override { return jobWaits; }
    int HandleFeatureAccept(ZVFeatureAcceptData& feature) override
    {
        int const result = onAccept(feature);
        accepted.push_back(feature);
        return result;
    }
    bool FetchBillingCodes(CFStringRef text, bool anywhere, bool byCode, zvCFRef<CFArrayRef>& list,
                           std::uint32_t& enumId) override
    {
        char buffer[256] = {};
        // Converts the criteria into the zeroed buffer as UTF-8, so the log holds std::string text
        // that tests compare directly.
        CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        searches.push_back({buffer, anywhere, byCode});
        FakeBCPage const page = next(searchAnswers);
        enumId = page.enumId;
        return hand(page, list);
    }
    bool FetchMoreBillingCodes(std::uint32_t enumId, zvCFRef<CFArrayRef>& list, bool& more) override
    {
        moreCalls.push_back(enumId);
        FakeBCPage const page = next(moreAnswers);
        more = page.more;
        return hand(page, list);
    }
    void zvDeleteEnum(std::uint32_t enumId) override { deletedEnums.push_back(enumId); }

private:
    // Pops the next scripted page. An empty queue yields a failed page with no list, so calling
    // more often than scripted reads as a failed look-up.
    static FakeBCPage next(std::deque<FakeBCPage>& answers)
    {
        if (answers.empty()) {
            return FakeBCPage{.ok = false, .hasList = false};
        }
        FakeBCPage page = answers.front();
        answers.pop_front();
        return page;
    }
    // Hands the caller a fresh array wrapped with zvCFAssume, but only when the page has a list.
    // The result is ok and hasList together, so a page with a list that is not ok still replaces
    // the caller's list but reports failure.
    static bool hand(FakeBCPage const& page, zvCFRef<CFArrayRef>& list)
    {
        if (page.hasList) {
            list = zvCFRef<CFArrayRef>(zvCFAssume, newCodeList(page.codes));
        }
        return page.ok && page.hasList;
    }
};

} // namespace zvtest
