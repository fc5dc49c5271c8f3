#pragma once
// What the prompt windows ask of a job's prompt model (the dialog being
// shown, acceptance of a feature, the billing-code look-ups) and what a
// non-modal prompt posts to the job manager. Every call is made on the
// main thread while the job-manager thread waits for the window.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CoreFoundation.h"
#include "ZVDialogData.h"
#include "zvCFRef.h"

// The values of one feature as the window collected them when OK was pressed.
struct ZVFeatureAcceptData
{
    bool accepted = true; // false only after the last failed login attempt
    bool valid = true;    // false when the dialog must stay open for another try
    std::string message;  // first line of the failure alert; empty: no alert
    std::string secondMessage;
    std::string featureName;
    std::map<std::string, std::string> values; // full field name -> UTF-8 text
    std::map<std::string, std::vector<std::string>> comboItems;

    // The field's text as a new string (the caller releases), or null.
    CFStringRef zvCreateFieldValue(std::string const& fullName) const;
    // The field's text as a number; 0 when absent or not a number.
    std::uint32_t zvGetFieldValue_Int(std::string const& fullName) const;
    // The field's text moves to the front of its combo items (once).
    void zvStoreComboValue(std::string const& fullName);
};

class ZVPrintJobDialogsIf
{
public:
    // The dialog being shown; the window unmarks changed labels in it.
    virtual ZVDialogData& zvGetDialogData() = 0;
    // The job's key, 0 without a job.
    virtual std::uint32_t zvGetJobKey() = 0;
    // False once the job's backend no longer waits for the answer, so that
    // a modal prompt is not shown for it. Safe on any thread.
    virtual bool zvJobWaits() = 0;
    // 0 when the feature is done; -1 with data's flags and messages set.
    virtual int HandleFeatureAccept(ZVFeatureAcceptData& data) = 0;
    // Starts a search; list holds dictionaries with "name" and
    // "description". True when a list came.
    virtual bool FetchBillingCodes(CFStringRef text, bool anywhere, bool byCode, zvCFRef<CFArrayRef>& list,
                                   std::uint32_t& enumId) = 0;
    // The next page of the search enumId; more is false after the last.
    virtual bool FetchMoreBillingCodes(std::uint32_t enumId, zvCFRef<CFArrayRef>& list, bool& more) = 0;
    // Abandons the search enumId on the server.
    virtual void zvDeleteEnum(std::uint32_t enumId) = 0;

protected:
    ~ZVPrintJobDialogsIf() = default;
};

// Commands of a non-modal prompt for the job manager's queue.
enum ZVJobCommandCode
{
    kZVJobCommandAccept = 1,
    kZVJobCommandCancel = 2,
};

struct ZVJobCommand
{
    std::uint32_t jobKey = 0;
    int command = kZVJobCommandAccept;
    std::string featureName;
};

class ZVJobCommandQueueIf
{
public:
    // Safe from any thread; the manager thread takes the commands.
    virtual void zvAddJobCommand(ZVJobCommand const& command) = 0;

protected:
    ~ZVJobCommandQueueIf() = default;
};
