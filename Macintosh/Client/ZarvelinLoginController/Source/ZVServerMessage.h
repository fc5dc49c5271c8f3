#pragma once
// One body of the server-message stream: UTF-8 XML without a root element
// of its own, giving "usr" (the account it is for) and "msg" (the text).
// Pure; re-entrant.
#include "CFString.h"

#include <string>

enum class ZVServerMessageResult
{
    kForAccount,   // text set: the message, lines ended by carriage returns
    kOtherAccount, // for another account, or there is no account yet (null)
    kUnreadable,   // no XML, or no "usr" or "msg"
    kEmpty,        // the text is empty
};

// The message's text when it is addressed, exactly, to account.
ZVServerMessageResult zvReadServerMessage(std::string const& body, CFStringRef account, std::string& text);
