#pragma once
// YAL: our role name for the accounting server, which holds users, accounts, billing codes and prompt settings.
//
// The login controller's client of the accounting server (port 2910): XML
// requests POSTed through ZVProtocol_Transport::CallServer, so they take
// whatever request-client factory the application installed.
//
// Every request returns the transport result: 0 when the server answered
// (errorCode then holds the server's "errcode", 999999 when it sent none,
// and errorText its "errstr"), kNoServer without a server name, the
// transport's own code otherwise (errorCode 999: nothing was read). The
// first kUnavailable marks the object unavailable for good; every later
// call returns kMarkedUnavailable at once, without traffic. Out-values
// are read from any answer the server sent and set to the stated failure
// values when none came; whatever is handed out belongs to the caller.
//
// One object per print job, used by one thread at a time; calls block for
// the transport's time-out. PINs are sent enciphered and never traced.
#include "CoreFoundation.h"
#include "zvCFRef.h"

class ZVXML_OutputCFString;

class ZVProtocol_YAL
{
public:
    enum Result : int
    {
        kNoServer = -1,
        kUnavailable = 70081,
        kMarkedUnavailable = 75000,
    };
    static constexpr unsigned int kNoAnswerCode = 999;
    static constexpr short kPort = 2910;

    // Either may be null; both are retained.
    ZVProtocol_YAL(CFStringRef serverName = nullptr, CFStringRef siteName = nullptr);
    ZVProtocol_YAL(ZVProtocol_YAL const&) = delete;
    ZVProtocol_YAL& operator=(ZVProtocol_YAL const&) = delete;

    void SetServerName(CFStringRef name) { m_serverName = zvCFRef(zvCFRetain, name); }
    void SetServerAddress(CFStringRef address) { m_serverAddress = zvCFRef(zvCFRetain, address); }
    void SetSiteName(CFStringRef site) { m_siteName = zvCFRef(zvCFRetain, site); }
    CFStringRef GetServerName() const { return m_serverName.get(); }
    bool IsAvailable() const { return m_available; }

    // unfold: escaped markup inside element text becomes part of the tree.
    int CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, unsigned int& errorCode,
                   CFStringRef& errorText, bool unfold);

    // accounts: the "accounts" items (each with "name" and "valtype").
    int Login(CFStringRef primaryPin, CFStringRef secondaryPin, unsigned int& errorCode, CFStringRef& errorText,
              CFArrayRef& accounts);
    // Without an answer popupStyle and popupStyleId are null and the other
    // three keep what they held.
    int GetDefaultConfiguration(CFStringRef language, unsigned int& errorCode, CFStringRef& errorText,
                                long& loginExpiry, CFDictionaryRef& popupStyle, CFStringRef& popupStyleId,
                                CFStringRef& trackingMode, bool& customLogo);
    int GetConfiguration(CFStringRef language, CFStringRef user, CFStringRef printer, CFStringRef application,
                         unsigned int& errorCode, CFStringRef& errorText, long& trackingMode,
                         CFDictionaryRef& popupStyle, CFStringRef& popupStyleId);
    // A maximum of 0 asks for no limit; an empty search text lists all.
    int GetBillingCodes(CFStringRef user, unsigned int maximum, CFStringRef searchText, bool contains, bool byName,
                        unsigned int& errorCode, CFStringRef& errorText, unsigned int& enumId, CFArrayRef& codes);
    int GetMoreBillingCodes(unsigned int enumId, unsigned int maximum, unsigned int& errorCode, CFStringRef& errorText,
                            bool& more, CFArrayRef& codes);
    int ValidateBillingCode(CFStringRef user, CFStringRef name, CFStringRef type, unsigned int& errorCode,
                            CFStringRef& errorText);
    // precision is 2 unless the server gives one from 0 to 4.
    int GetAmountUnitSettings(unsigned int& errorCode, CFStringRef& errorText, CFStringRef& currency, long& precision);
    // An id of 0 sends nothing and leaves errorCode alone.
    int zvDeleteEnum(unsigned int enumId, unsigned int& errorCode, CFStringRef& errorText);
    // A dictionary whose "Response" is the logo's bytes, or null.
    CFDictionaryRef GetLogoFile();

private:
    // 0 when a request may go out, else the result that refuses it.
    int refusal(unsigned int& errorCode) const;
    int transportCall(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, bool post, bool unfold);
    // CallServer with the request written and the answer owned.
    int ask(CFStringRef path, ZVXML_OutputCFString& request, zvCFRef<CFDictionaryRef>& answer, unsigned int& errorCode,
            CFStringRef& errorText, bool unfold);

    zvCFRef<CFStringRef> m_serverName;
    zvCFRef<CFStringRef> m_serverAddress;
    zvCFRef<CFStringRef> m_siteName;
    bool m_available = true;
};
