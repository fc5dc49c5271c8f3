/*
 * Reads one server-message body by wrapping it in a root element, parsing it into a dictionary and
 * taking its "usr" and "msg" strings. The text is converted to carriage-return line ends and
 * returned only when the user matches the account and the text is not empty.
 */
#include "ZVServerMessage.h"

#include "ZVCF_Util.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

namespace {

// The messages window expects carriage returns between lines: CR LF and a
// lone LF both become CR. Byte-wise is safe on UTF-8, where neither byte
// occurs inside a character.
std::string withCarriageReturns(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        // For example "a\r\nb\nc" becomes "a\rb\rc".
        out.push_back(text[at] == '\n' ? '\r' : text[at]);
    }
    return out;
}

} // namespace

ZVServerMessageResult zvReadServerMessage(std::string const& body, CFStringRef account, std::string& text)
{
    // The body has no root of its own, so the wrapper gives the parser one element that holds usr
    // and msg.
    std::string const xml = "<vokmsg>" + body + "</vokmsg>";
    zvCFRef const parsed(zvCFAssume,
                         ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(xml.data()),
                                                                  static_cast<long>(xml.size())));
    CFDictionaryRef const root = parsed ? ZVCF_Util::getDictionary(parsed.get(), CFSTR("vokmsg"), false) : nullptr;
    CFStringRef const user = root != nullptr ? ZVCF_Util::getString(root, CFSTR("usr"), false) : nullptr;
    CFStringRef const message = root != nullptr ? ZVCF_Util::getString(root, CFSTR("msg"), false) : nullptr;
    if (user == nullptr || message == nullptr)
        return ZVServerMessageResult::kUnreadable;
    // The comparison is case-sensitive, so "ABC" and "abc" count as different accounts.
    if (account == nullptr || CFStringCompare(account, user, 0) != kCFCompareEqualTo)
        return ZVServerMessageResult::kOtherAccount;
    std::string utf8;
    if (!zvGetUTF8String(message, utf8) || utf8.empty())
        return ZVServerMessageResult::kEmpty;
    text = withCarriageReturns(utf8);
    return ZVServerMessageResult::kForAccount;
}
