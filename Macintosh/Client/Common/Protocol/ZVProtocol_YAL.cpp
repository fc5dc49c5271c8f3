/*
 * Talks to the accounting server on one fixed port: login with enciphered PINs, prompt
 * configuration, billing-code lists and their validation, currency settings and the logo. Each
 * public method writes an XML request with ZVXML_Element and sends it through ask. ask calls
 * CallServer, and CallServer checks refusal before transportCall, which runs the request through
 * ZVProtocol_Transport. The answer comes back owned by a zvCFRef, and the method reads its
 * out-values from it. m_available is shared across calls and flips to false on the first
 * kUnavailable transport result. GetBillingCodes yields an enumId that GetMoreBillingCodes pages
 * through and zvDeleteEnum discards.
 */
#include "ZVProtocol_YAL.h"

#include "ZVCF_Util.h"
#include "ZVProtocol_Encrypt.h"
#include "ZVProtocol_Transport.h"
#include "ZVXML_Element.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

namespace {

// Request paths on the accounting server. Every path except kLogoPath is POSTed with an XML body.
CFStringRef const kLoginPath = CFSTR("/Public/acc/getaccinfo");
CFStringRef const kDefaultConfigurationPath = CFSTR("/Public/cb/getcbsettings");
CFStringRef const kConfigurationPath = CFSTR("/Public/cb/gettrackinginfo");
CFStringRef const kBillingCodesPath = CFSTR("/Public/acc/enumbc");
CFStringRef const kMoreItemsPath = CFSTR("/User/enums/getitems");
CFStringRef const kValidatePath = CFSTR("/Public/acc/validatecbinfo");
CFStringRef const kSelectPath = CFSTR("/GenericNonUser/misc/execselect");
CFStringRef const kDeleteEnumPath = CFSTR("/User/enums/delenum");
CFStringRef const kLogoPath = CFSTR("/filetransfer_getfile/Logo/PrintoraLogo.png");
// Selects the two rows readAmountUnits looks for; their order in the answer does not matter,
// because each row is matched by its attribute.
CFStringRef const kAmountUnitQuery =
    CFSTR("SELECT attribute,attrvalue FROM yal_config WHERE system IS NULL AND subsystem1 = 'YAL' AND "
          "(attribute = 'CurrencyISO4217' OR attribute = 'Precision');");

// Item count passed to copyItems for the accounts Login returns.
constexpr unsigned int kMaxAccounts = 99999;
// Precision reported when the server gives none or one outside 0 to kMaxPrecision.
constexpr long kDefaultPrecision = 2;
constexpr long kMaxPrecision = 4;

// Logged by refusal on every call refused because the object is marked unavailable.
void traceUnavailable()
{
    zvErrorLog().Append("YAL is not available - exiting.");
}

// Hands a retained value to an out-parameter the caller releases.
template <typename Ref>
void handOut(Ref& out, Ref value)
{
    // The value is retained once and then released from the zvCFRef without dropping that
    // reference, so out holds a reference the caller must release even when value was only
    // borrowed from an answer about to be freed.
    out = zvCFRef(zvCFRetain, value).release();
}

// Copies the "item" entries under path; count is passed through as the number to copy.
CFArrayRef copyItems(CFDictionaryRef answer, CFStringRef path, unsigned int count)
{
    return ZVCF_Util::copyArrayFromDict(answer, path, CFSTR("item"), count, 0);
}

// The value of a search: anywhere in the field, or at its start.
zvCFRef<CFStringRef> likePattern(CFStringRef text, bool contains)
{
    // The doubled %% in the format yields a literal %. For text "AB", contains gives "%AB%" and a
    // prefix search gives "AB%"; the pattern is sent as the value of the LIKE parameter.
    return zvCFRef(zvCFAssume, contains ? CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%%%@%%"), text)
                                        : CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%%"), text));
}

void writeSearch(ZVXML_Output& out, CFStringRef text, bool contains, bool byName)
{
    // byName picks the column searched; the text travels as a separate parameter, not inside the
    // condition.
    ZVXML_Element const condition(out, CFSTR("sqlcondition"),
                                  byName ? CFSTR("bc.name LIKE ?") : CFSTR("bc.description LIKE ?"));
    ZVXML_Element const list(out, CFSTR("sqlparamlist"));
    ZVXML_Element const item(out, CFSTR("item0"));
    ZVXML_Element const type(out, CFSTR("type"), CFSTR("SQL_C_WCHAR"));
    ZVXML_Element const value(out, CFSTR("value"), likePattern(text, contains).get());
}

void writeBillingCodeQuery(ZVXML_Output& out, CFStringRef user, unsigned int maximum, CFStringRef searchText,
                           bool contains, bool byName)
{
    ZVXML_Element const request(out, CFSTR("Request"));
    ZVXML_Element const name(out, CFSTR("username"), user);
    // The braces end the element at once, so maxnumitems is a complete sibling; with 0 it is left
    // out, which the header describes as no limit.
    if (maximum != 0) {
        ZVXML_Element const count(out, CFSTR("maxnumitems"), maximum);
    }
    // Without search text no condition is written, so the query lists all billing codes.
    if (zvHasText(searchText))
        writeSearch(out, searchText, contains, byName);
    {
        ZVXML_Element const props(out, CFSTR("props"));
        ZVXML_Element const first(out, CFSTR("item0"), CFSTR("bc.name"));
        ZVXML_Element const second(out, CFSTR("item1"), CFSTR("bc.description"));
    }
    // "1" or "2" follow the order of the two props, so the list is ordered by the same column that
    // byName searches.
    ZVXML_Element const order(out, CFSTR("orderbyexp"), byName ? CFSTR("1") : CFSTR("2"));
}

// Precision and currency from the two rows of the settings table.
void readAmountUnits(CFDictionaryRef answer, CFStringRef& currency, long& precision)
{
    // Stays 2 when no "Precision" row arrives.
    long found = kDefaultPrecision;
    for (CFStringRef const row : {CFSTR("enumitems.item0"), CFSTR("enumitems.item1")}) {
        CFDictionaryRef const item = ZVCF_Util::getDictionary(answer, row, false);
        CFStringRef const attribute = ZVCF_Util::getString(item, CFSTR("attribute"), false);
        // A row without an attribute, or a missing row, is skipped.
        if (attribute == nullptr)
            continue;
        // The comparison is case-sensitive (flags 0), so only the exact attribute names from
        // kAmountUnitQuery match.
        if (CFStringCompare(attribute, CFSTR("CurrencyISO4217"), 0) == kCFCompareEqualTo)
            handOut(currency, ZVCF_Util::getString(item, CFSTR("attrvalue"), false));
        else if (CFStringCompare(attribute, CFSTR("Precision"), 0) == kCFCompareEqualTo)
            found = ZVCF_Util::getInt(item, CFSTR("attrvalue"));
    }
    // Out-of-range values fall back: 3 stays 3, while 6 or -1 become 2.
    precision = found >= 0 && found <= kMaxPrecision ? found : kDefaultPrecision;
}

} // namespace

// Both names are retained and may be null; a null server name makes every request return
// kNoServer.
ZVProtocol_YAL::ZVProtocol_YAL(CFStringRef serverName, CFStringRef siteName)
    : m_serverName(zvCFRetain, serverName), m_siteName(zvCFRetain, siteName)
{
}

// Unavailability is checked first, so a marked object never reaches the transport, even with a
// server name set. It reports 75000 in errorCode, where a missing server reports 999.
int ZVProtocol_YAL::refusal(unsigned int& errorCode) const
{
    if (!m_available) {
        traceUnavailable();
        errorCode = kMarkedUnavailable;
        return kMarkedUnavailable;
    }
    if (!m_serverName) {
        errorCode = kNoAnswerCode;
        return kNoServer;
    }
    return 0;
}

int ZVProtocol_YAL::transportCall(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, bool post, bool unfold)
{
    long const result = ZVProtocol_Transport::CallServer(m_serverName.get(), kPort, path, body, answer, post, nullptr,
                                                         unfold, ZVProtocol_Transport::kUnfoldUntilDone);
    // The server stays gone for this job: later calls must not wait for
    // the transport's time-out again.
    if (result == kUnavailable)
        m_available = false;
    // Any other transport code is passed on unchanged and leaves m_available as it is.
    return static_cast<int>(result);
}

int ZVProtocol_YAL::CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, unsigned int& errorCode,
                               CFStringRef& errorText, bool unfold)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::CallServer", &result, zvCFunctionTracer::eZVRetInt);
    // Both are cleared before any early return, so a refused or failed call never leaves stale
    // values in them.
    answer = nullptr;
    errorText = nullptr;
    result = refusal(errorCode);
    if (result != 0)
        return result;
    CFDictionaryRef received = nullptr;
    result = transportCall(path, body, received, true, unfold);
    // Transport failures and empty answers both set errorCode to 999; refusal has already chosen
    // errorCode for refused calls.
    if (result != 0 || received == nullptr) {
        errorCode = kNoAnswerCode;
        return result;
    }
    answer = received;
    // Non-zero server codes are logged but still returned as result 0; callers must check
    // errorCode too.
    errorCode = static_cast<unsigned int>(ZVCF_Util::getInt(answer, CFSTR("errcode")));
    errorText = ZVCF_Util::getString(answer, CFSTR("errstr"), true);
    if (errorCode != 0)
        zvErrorLog().LogCFPrintf(CFSTR("ZVProtocol_YAL::CallServer: YAL_ErrCode = %lu YAL_ErrMsg = '%@'"),
                                 static_cast<unsigned long>(errorCode), errorText != nullptr ? errorText : CFSTR(""));
    return result;
}

int ZVProtocol_YAL::Login(CFStringRef primaryPin, CFStringRef secondaryPin, unsigned int& errorCode,
                          CFStringRef& errorText, CFArrayRef& accounts)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::Login", &result, zvCFunctionTracer::eZVRetInt);
    accounts = nullptr;
    ZVXML_OutputCFString out;
    {
        // The enciphered PINs live only inside this block and are released once written into the
        // request; the plain PINs are never written.
        zvCFRef const primary(zvCFAssume, ZVProtocol_Encrypt::CreateEncryptedCFString(primaryPin));
        zvCFRef const secondary(zvCFAssume, ZVProtocol_Encrypt::CreateEncryptedCFString(secondaryPin));
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const first(out, CFSTR("primarypin"), primary.get());
        ZVXML_Element const second(out, CFSTR("secondarypin"), secondary.get());
    }
    zvCFRef<CFDictionaryRef> answer;
    // Sent with unfold false.
    result = ask(kLoginPath, out, answer, errorCode, errorText, false);
    if (answer)
        accounts = copyItems(answer.get(), CFSTR("accounts"), kMaxAccounts);
    return result;
}

int ZVProtocol_YAL::GetDefaultConfiguration(CFStringRef language, unsigned int& errorCode, CFStringRef& errorText,
                                            long& loginExpiry, CFDictionaryRef& popupStyle, CFStringRef& popupStyleId,
                                            CFStringRef& trackingMode, bool& customLogo)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetDefaultConfiguration", &result, zvCFunctionTracer::eZVRetInt);
    popupStyle = nullptr;
    popupStyleId = nullptr;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const lang(out, CFSTR("langcode"), language);
        ZVXML_Element const settings(out, CFSTR("cbsettings"));
        // The answer is read back by the same item positions, item0 to item3; reordering these
        // four changes which key each out-value is read from.
        ZVXML_Element const expiry(out, CFSTR("item0"), 1);
        ZVXML_Element const style(out, CFSTR("item1"), 2);
        ZVXML_Element const mode(out, CFSTR("item2"), 5);
        ZVXML_Element const logo(out, CFSTR("item3"), 11);
    }
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kDefaultConfigurationPath, out, answer, errorCode, errorText, true);
    // On failure loginExpiry, trackingMode and customLogo keep the caller's values.
    if (!answer)
        return result;
    loginExpiry = ZVCF_Util::getInt(answer.get(), CFSTR("cbsettings.item0.loginexpiry"));
    popupStyle = ZVCF_Util::getDictionary(answer.get(), CFSTR("cbsettings.item1.popupstyle"), true);
    popupStyleId = ZVCF_Util::getString(answer.get(), CFSTR("cbsettings.item1.popupstyleid"), true);
    trackingMode = ZVCF_Util::getString(answer.get(), CFSTR("cbsettings.item2.defprocbtrackmode"), true);
    customLogo = ZVCF_Util::getBool(answer.get(), CFSTR("cbsettings.item3.usecustomlogo"));
    return result;
}

int ZVProtocol_YAL::GetConfiguration(CFStringRef language, CFStringRef user, CFStringRef printer,
                                     CFStringRef application, unsigned int& errorCode, CFStringRef& errorText,
                                     long& trackingMode, CFDictionaryRef& popupStyle, CFStringRef& popupStyleId)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetConfiguration", &result, zvCFunctionTracer::eZVRetInt);
    trackingMode = 0;
    popupStyle = nullptr;
    popupStyleId = nullptr;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const lang(out, CFSTR("langcode"), language);
        ZVXML_Element const name(out, CFSTR("username"), user);
        ZVXML_Element const device(out, CFSTR("devicename"), printer);
        ZVXML_Element const type(out, CFSTR("devicetype"), CFSTR("prq"));
        // The site name set at construction or by SetSiteName; it may be null.
        ZVXML_Element const site(out, CFSTR("devsitename"), m_siteName.get());
        ZVXML_Element const app(out, CFSTR("appname"), application);
    }
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kConfigurationPath, out, answer, errorCode, errorText, true);
    if (!answer)
        return result;
    trackingMode = ZVCF_Util::getInt(answer.get(), CFSTR("trackingmode"));
    popupStyle = ZVCF_Util::getDictionary(answer.get(), CFSTR("popupstyle"), true);
    popupStyleId = ZVCF_Util::getString(answer.get(), CFSTR("popupstyleid"), true);
    return result;
}

int ZVProtocol_YAL::GetBillingCodes(CFStringRef user, unsigned int maximum, CFStringRef searchText, bool contains,
                                    bool byName, unsigned int& errorCode, CFStringRef& errorText, unsigned int& enumId,
                                    CFArrayRef& codes)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetBillingCodes", &result, zvCFunctionTracer::eZVRetInt);
    enumId = 0;
    codes = nullptr;
    ZVXML_OutputCFString out;
    // Returns with every element closed, so out is complete before ask reads it.
    writeBillingCodeQuery(out, user, maximum, searchText, contains, byName);
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kBillingCodesPath, out, answer, errorCode, errorText, false);
    if (!answer)
        return result;
    enumId = ZVCF_Util::getUInt(answer.get(), CFSTR("enumid"));
    // The copy count is the server's own "numitemsret", not the maximum asked for.
    codes = copyItems(answer.get(), CFSTR("enumitems"), ZVCF_Util::getUInt(answer.get(), CFSTR("numitemsret")));
    return result;
}

int ZVProtocol_YAL::GetMoreBillingCodes(unsigned int enumId, unsigned int maximum, unsigned int& errorCode,
                                        CFStringRef& errorText, bool& more, CFArrayRef& codes)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetMoreBillingCodes", &result, zvCFunctionTracer::eZVRetInt);
    more = false;
    codes = nullptr;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const id(out, CFSTR("enumid"), enumId);
        ZVXML_Element const count(out, CFSTR("maxnumitems"), maximum);
    }
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kMoreItemsPath, out, answer, errorCode, errorText, false);
    if (!answer)
        return result;
    // A server that does not say counts as having more.
    more = ZVCF_Util::getInt(answer.get(), CFSTR("moredataavail")) != 0;
    // The count again comes from the server's "numitemsret" in this page's answer.
    codes = copyItems(answer.get(), CFSTR("enumitems"), ZVCF_Util::getUInt(answer.get(), CFSTR("numitemsret")));
    return result;
}

int ZVProtocol_YAL::ValidateBillingCode(CFStringRef user, CFStringRef name, CFStringRef type, unsigned int& errorCode,
                                        CFStringRef& errorText)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::ValidateBillingCode", &result, zvCFunctionTracer::eZVRetInt);
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const account(out, CFSTR("username"), user);
        ZVXML_Element const list(out, CFSTR("cbinfolist"));
        ZVXML_Element const item(out, CFSTR("item0"));
        ZVXML_Element const code(out, CFSTR("name"), name);
        ZVXML_Element const kind(out, CFSTR("type"), type);
    }
    zvCFRef<CFDictionaryRef> answer;
    // The verdict comes back only in errorCode and errorText; the answer is released unread.
    result = ask(kValidatePath, out, answer, errorCode, errorText, true);
    return result;
}

int ZVProtocol_YAL::GetAmountUnitSettings(unsigned int& errorCode, CFStringRef& errorText, CFStringRef& currency,
                                          long& precision)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetAmountUnitSettings", &result, zvCFunctionTracer::eZVRetInt);
    currency = nullptr;
    // Preset so a failed call still reports 2 digits and a null currency.
    precision = kDefaultPrecision;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const query(out, CFSTR("sqlquery"), kAmountUnitQuery);
        ZVXML_Element const autoEnum(out, CFSTR("autoenum"), CFSTR("0"));
    }
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kSelectPath, out, answer, errorCode, errorText, true);
    if (answer)
        readAmountUnits(answer.get(), currency, precision);
    return result;
}

int ZVProtocol_YAL::zvDeleteEnum(unsigned int enumId, unsigned int& errorCode, CFStringRef& errorText)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_YAL::zvDeleteEnum", &result, zvCFunctionTracer::eZVRetInt);
    // Returns 0 without sending, so callers can pass an enumId that was never set.
    if (enumId == 0) {
        tracer.Trace("inEnumID is invalid - exiting.", true);
        return result;
    }
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const id(out, CFSTR("enumid"), enumId);
    }
    zvCFRef<CFDictionaryRef> answer;
    result = ask(kDeleteEnumPath, out, answer, errorCode, errorText, false);
    return result;
}

int ZVProtocol_YAL::ask(CFStringRef path, ZVXML_OutputCFString& request, zvCFRef<CFDictionaryRef>& answer,
                        unsigned int& errorCode, CFStringRef& errorText, bool unfold)
{
    CFDictionaryRef received = nullptr;
    int const result = CallServer(path, request.GetCFString(), received, errorCode, errorText, unfold);
    // zvCFAssume makes answer the owner, so callers release it by scope; a null received leaves it
    // empty.
    answer = zvCFRef(zvCFAssume, received);
    return result;
}

CFDictionaryRef ZVProtocol_YAL::GetLogoFile()
{
    zvCFunctionTracer tracer("ZVProtocol_YAL::GetLogoFile", nullptr, zvCFunctionTracer::eZVRetNone);
    unsigned int ignored = 0;
    // Refused without any traffic; the error code is discarded because this method returns only
    // the dictionary.
    if (refusal(ignored) != 0)
        return nullptr;
    CFDictionaryRef answer = nullptr;
    // Not POSTed and not unfolded. The answer is handed out only on transport result 0.
    return transportCall(kLogoPath, CFSTR(" "), answer, false, false) == 0 ? answer : nullptr;
}
