/*
 * Reads, checks and writes a job's cached login. zvCachedLoginOk first loads the keychain item
 * into m_cached, then zvProcessCachedLogin verifies the IDs with the server, or charges the cached
 * account while the server is down. A verified login goes back through zvCacheLogin. The item
 * found on lookup is kept in m_item, so a store changes that item instead of adding a second one.
 * The item holds a small XML document that is parsed back into a dictionary keyed by dotted paths.
 */
#include "ZVLoginCache.h"

#include "ZVCF_Util.h"
#include "ZVXML_Element.h"
#include "ZVXML_Output.h"
#include "ZVXML_Parser.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvMachineIdentity.h"

namespace {

// The server's name follows it: for server acct1 the service is "ZarvelinLoginController:acct1".
constexpr char kServicePrefix[] = "ZarvelinLoginController:";

// The item's data: "pd" holding p1, p2, acn and act, without indentation
// or line breaks, markup characters in the values as entities.
CFDataRef createItemData(CFStringRef p1, CFStringRef p2, CFStringRef account, CFStringRef type)
{
    ZVXML_OutputCFString out;
    {
        // Each child is a temporary that is closed at the end of its own statement; pd is closed
        // when the block ends, before the text is taken.
        ZVXML_Element pd(out, CFSTR("pd"));
        ZVXML_Element(out, CFSTR("p1"), p1);
        ZVXML_Element(out, CFSTR("p2"), p2);
        ZVXML_Element(out, CFSTR("acn"), account);
        ZVXML_Element(out, CFSTR("act"), type);
    }
    // The caller owns the returned data.
    return CFStringCreateExternalRepresentation(nullptr, out.GetCFString(), kCFStringEncodingUTF8, 0);
}

zvCFRef<CFStringRef> retainedString(CFDictionaryRef values, CFStringRef path)
{
    // The ref takes over the returned string; it is null when the path holds none.
    return zvCFRef<CFStringRef>(zvCFAssume, ZVCF_Util::getString(values, path, true));
}

bool cacheModeOn(zvCFunctionTracer& tracer)
{
    if (ZVZarvelinOfficePrefs::zvGetUseCachedLogin())
        return true;
    tracer.Trace("Login cache mode is off.", true);
    return false;
}

} // namespace

ZVLoginCache::ZVLoginCache(ZVLoginCacheJobIf& job) : m_job(job) {}

ZVLoginCache::~ZVLoginCache() = default;

bool ZVLoginCache::zvCachedLoginOk()
{
    bool result = false;
    zvCFunctionTracer tracer("ZVLoginCache::zvCachedLoginOk", &result, zvCFunctionTracer::eZVRetBool);
    if (!cacheModeOn(tracer))
        return result;
    if (zvGetLoginFromKeychain())
        result = zvProcessCachedLogin();
    else
        tracer.Trace("Login not found in cache.", true);
    return result;
}

bool ZVLoginCache::zvGetLoginFromKeychain()
{
    bool result = false;
    zvCFunctionTracer tracer("ZVLoginCache::zvGetLoginFromKeychain", &result, zvCFunctionTracer::eZVRetBool);
    // Once all four fields are set, by an earlier read or by zvCacheLogin, the keychain is not
    // read again.
    if (m_cached.p1 && m_cached.p2 && m_cached.acn && m_cached.act)
        return result = true;
    std::string service, account;
    if (!zvGetKeychainAttrs(service, account))
        return result;
    UInt32 length = 0;
    void* data = nullptr;
    SecKeychainItemRef item = nullptr;
    OSStatus const status =
        SecKeychainFindGenericPassword(nullptr, static_cast<UInt32>(service.size()), service.data(),
                                       static_cast<UInt32>(account.size()), account.data(), &length, &data, &item);
    // Keeping the item makes a later store modify it rather than add a duplicate for the same
    // service and account.
    if (item != nullptr)
        m_item = zvCFRef<SecKeychainItemRef>(zvCFAssume, item);
    if (status != errSecSuccess) {
        tracer.Trace("SecKeychainFindGenericPassword() lErr = ", static_cast<int>(status), true);
        return result;
    }
    // The keychain's copy of the data is freed whatever the parse gives.
    result = data != nullptr && loadItemData(data, length);
    if (data != nullptr)
        if (OSStatus const freed = SecKeychainItemFreeContent(nullptr, data); freed != errSecSuccess)
            tracer.Trace("SecKeychainItemFreeContent() failed. lErr = ", static_cast<int>(freed), true);
    return result;
}

bool ZVLoginCache::loadItemData(void const* data, UInt32 length)
{
    zvCFRef<CFDictionaryRef> const values(
        zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(static_cast<unsigned char const*>(data), length));
    // Unreadable data leaves m_cached as it was; missing fields become null members, which the
    // later checks treat as not loaded.
    if (!values)
        return false;
    m_cached.p1 = retainedString(values.get(), CFSTR("pd.p1"));
    m_cached.p2 = retainedString(values.get(), CFSTR("pd.p2"));
    m_cached.acn = retainedString(values.get(), CFSTR("pd.acn"));
    m_cached.act = retainedString(values.get(), CFSTR("pd.act"));
    return true;
}

bool ZVLoginCache::chargeCachedAccount()
{
    // Without both a name and a type nothing is charged, and the prompt is due.
    if (!m_cached.acn || !m_cached.act)
        return false;
    m_job.SetAccount(m_cached.acn.get(), m_cached.act.get());
    return true;
}

bool ZVLoginCache::zvProcessCachedLogin()
{
    bool result = false;
    zvCFunctionTracer tracer("ZVLoginCache::zvProcessCachedLogin", &result, zvCFunctionTracer::eZVRetBool);
    // Once the job is marked unavailable, later calls no longer ask the server.
    if (m_job.SetupState() == kZVSetupStateServerUnavailable)
        return result = chargeCachedAccount();
    if (!m_cached.p1 || !m_cached.p2) {
        tracer.Trace("CachedLogin Pins are not loaded.", true);
        return result;
    }
    CFArrayRef found = nullptr;
    unsigned errorCode = 0;
    int const transport = m_job.Login(m_cached.p1.get(), m_cached.p2.get(), found, errorCode);
    zvCFRef<CFArrayRef> const accounts(zvCFAssume, found);
    // A transport failure or a downed account database marks the job unavailable for its later
    // calls, then falls back to the cached account.
    if (transport != 0 || errorCode == kErrorDatabaseDown) {
        m_job.SetSetupState(kZVSetupStateServerUnavailable);
        return result = chargeCachedAccount();
    }
    // Only the first account is used; an empty list or a non-dictionary entry gives false.
    CFTypeRef const item =
        accounts && CFArrayGetCount(accounts.get()) > 0 ? CFArrayGetValueAtIndex(accounts.get(), 0) : nullptr;
    if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID())
        return result;
    auto const first = static_cast<CFDictionaryRef>(item);
    zvCFRef<CFStringRef> const name = retainedString(first, CFSTR("name"));
    zvCFRef<CFStringRef> const type = retainedString(first, CFSTR("valtype"));
    m_job.SetLogin(name.get(), type.get());
    // Local retains keep the IDs valid while zvCacheLogin replaces m_cached.
    zvCFRef<CFStringRef> const p1(zvCFRetain, m_cached.p1.get());
    zvCFRef<CFStringRef> const p2(zvCFRetain, m_cached.p2.get());
    zvCacheLogin(p1.get(), p2.get(), name.get(), type.get());
    return result = true;
}

bool ZVLoginCache::zvGetKeychainAttrs(std::string& service, std::string& account)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVLoginCache::zvGetKeychainAttrs", &result, zvCFunctionTracer::eZVRetBool);
    std::string user;
    zvGetProcessUserName(user);
    // Without the user's name there is no keychain account to look under.
    if (user.empty()) {
        tracer.Trace("Can't get OS user name.", true);
        return result;
    }
    std::string server;
    zvGetUTF8String(m_job.AccountingServerName(), server);
    service = kServicePrefix + server;
    account = user;
    return result = true;
}

int ZVLoginCache::zvCacheLogin(CFStringRef p1, CFStringRef p2, CFStringRef account, CFStringRef type)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVLoginCache::zvCacheLogin", &result, zvCFunctionTracer::eZVRetInt);
    if (!cacheModeOn(tracer))
        return result;
    std::string service, user;
    if (!zvGetKeychainAttrs(service, user))
        return result = kErrorNoAttributes;
    zvCFRef<CFDataRef> const data(zvCFAssume, createItemData(p1, p2, account, type));
    // m_item comes from an earlier lookup or add in this object, and it decides whether the store
    // modifies or adds.
    if (m_item)
        tracer.Trace("Updating keychain item.", true);
    else
        tracer.Trace("Adding keychain item.", true);
    result = static_cast<int>(storeItem(service, user, data.get()));
    // The job uses these values from here on even when the keychain refused them.
    m_cached = ZVCachedLoginInfo{zvCFRef(zvCFRetain, p1), zvCFRef(zvCFRetain, p2), zvCFRef(zvCFRetain, account),
                                 zvCFRef(zvCFRetain, type)};
    return result;
}

OSStatus ZVLoginCache::storeItem(std::string const& service, std::string const& account, CFDataRef data)
{
    // Null data stores an empty password.
    auto const length = static_cast<UInt32>(data != nullptr ? CFDataGetLength(data) : 0);
    void const* const bytes = data != nullptr ? CFDataGetBytePtr(data) : nullptr;
    if (m_item)
        return SecKeychainItemModifyAttributesAndData(m_item.get(), nullptr, length, bytes);
    SecKeychainItemRef item = nullptr;
    OSStatus const status =
        SecKeychainAddGenericPassword(nullptr, static_cast<UInt32>(service.size()), service.data(),
                                      static_cast<UInt32>(account.size()), account.data(), length, bytes, &item);
    if (item != nullptr)
        m_item = zvCFRef<SecKeychainItemRef>(zvCFAssume, item);
    return status;
}
