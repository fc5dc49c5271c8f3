/*
 * Implements the scripted login controller. The Send calls each append one readable line to calls
 * and report success; SendJobInfo instead reports reachable. GetLoginInfo copies the script fields
 * into the answer, turning strings into CFStrings. utf8 turns CFStrings back into text for those
 * lines.
 */
#include "FakeLoginDialogue.h"

#include <cstring>

namespace zvtest {

namespace {

// Makes a CFString from the UTF-8 text and hands the Create result to zvCFRef with zvCFAssume.
zvCFRef<CFStringRef> scriptText(std::string const& value)
{
    return zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, value.c_str(), kCFStringEncodingUTF8));
}

} // namespace

bool FakeLoginDialogue::SendJobInfo(ZVPipe_JobRequest const& request)
{
    // The request is recorded before reachable is returned, so an unreachable call is still
    // logged.
    cupsJobId = request.cupsJobId;
    // Gives for example "Login jdoe srv queue [app] doc", with "(null)" for any missing string.
    calls.push_back("Login " + utf8(request.user) + " " + utf8(request.server) + " " + utf8(request.printer) + " [" +
                    utf8(request.application) + "] " + utf8(request.document));
    return reachable;
}

bool FakeLoginDialogue::GetLoginInfo(ZVPipe_LoginAnswer& answer)
{
    // When answers is false, the answer is left unfilled.
    if (!answers)
        return false;
    answer.cancelType = cancelType;
    answer.jobKey = jobKey;
    answer.account = scriptText(account);
    answer.accountType = scriptText(accountType);
    answer.releaseKey = scriptText(releaseKey);
    answer.document = scriptText(document);
    answer.costPreview = costPreview;
    // An empty reason gives an empty reference rather than an empty CFString.
    answer.reason = reason.empty() ? zvCFRef<CFStringRef>() : scriptText(reason);
    // combinedJobInfo is set only when jobInfo has entries.
    if (!jobInfo.empty()) {
        CFMutableDictionaryRef const dictionary =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (auto const& [key, value] : jobInfo)
            CFDictionarySetValue(dictionary, scriptText(key).get(), scriptText(value).get());
        answer.combinedJobInfo = zvCFRef<CFDictionaryRef>(zvCFAssume, dictionary);
    }
    // Runs after the answer is complete and before success is returned.
    if (onAnswer)
        onAnswer();
    return true;
}

bool FakeLoginDialogue::SendJobId(unsigned key, unsigned jobId)
{
    calls.push_back("JobID " + std::to_string(key) + " " + std::to_string(jobId));
    return true;
}

bool FakeLoginDialogue::SendJobCancel(unsigned key, unsigned errorCode, CFStringRef message)
{
    calls.push_back("JobCancel " + std::to_string(key) + " " + std::to_string(errorCode) + " " + utf8(message));
    return true;
}

bool FakeLoginDialogue::SendJobDone(unsigned key)
{
    calls.push_back("JobDone " + std::to_string(key));
    return true;
}

std::string utf8(CFStringRef text)
{
    if (text == nullptr)
        return "(null)";
    // The room is the worst case for UTF-8, plus one byte for the terminator.
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8))
        return "(unconvertible)";
    // Trims the worst-case buffer to the text actually written.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

} // namespace zvtest
