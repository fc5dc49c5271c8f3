/*
 * Implements error objects holding a copied domain string, a code and an optional immutable copy
 * of the user info, all owned by zvCFRef members that go away with the object. Creation requires a
 * string domain. The description comes from the user info's localized description key, then its
 * description key, then a generic sentence built from domain and code. The object's own
 * description wraps that text with the domain and code.
 */
#include "CFError.h"
#include "CFDictionary.h"
#include "CFString.h"
#include "Internal/CFObject.h"
#include "zvCFRef.h"

// Immutable: the members are const, and the domain and user info are copies taken at creation, so
// later changes to the caller's objects do not show here.
struct ZVCFError final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeError;
    ZVCFError(CFStringRef errorDomain, CFIndex errorCode, CFDictionaryRef info)
        : ZVCFObject(kType, false, false), domain(zvCFAssume, CFStringCreateCopy(nullptr, errorDomain)),
          code(errorCode), userInfo(zvCFAssume, info != nullptr ? CFDictionaryCreateCopy(nullptr, info) : nullptr)
    {
    }
    void describe(std::u16string& out, int) const override;

    zvCFRef<CFStringRef> const domain;
    CFIndex const code;
    zvCFRef<CFDictionaryRef> const userInfo;
};

const CFStringRef kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFStringRef kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorDescriptionKey = CFSTR("NSDescription");
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");

void ZVCFError::describe(std::u16string& out, int) const
{
    // Goes through the public description function, so the printed text follows the same key
    // order; const_cast only adapts this to the CFErrorRef type.
    zvCFRef const description(zvCFAssume, CFErrorCopyDescription(const_cast<ZVCFError*>(this)));
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Error Domain=%@ Code=%ld \"%@\""),
                                                            domain.get(), code, description.get()));
    zvCFDescribe(out, text.get(), 0);
}

CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo)
{
    // A null or non-string domain gives null, so every error built here has a string domain.
    if (zvCFCast<ZVCFString>(domain) == nullptr)
        return nullptr;
    return new ZVCFError(domain, code, userInfo);
}

CFIndex CFErrorGetCode(CFErrorRef error)
{
    ZVCFError const* source = zvCFCast<ZVCFError>(error);
    return source != nullptr ? source->code : 0;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error)
{
    ZVCFError const* source = zvCFCast<ZVCFError>(error);
    if (source == nullptr)
        return nullptr;
    // Only string values count; a non-string under either key is passed over. With neither, domain
    // NSPOSIXErrorDomain and code 2 give "The operation couldn't be completed. (NSPOSIXErrorDomain
    // error 2.)".
    for (CFStringRef key : {kCFErrorLocalizedDescriptionKey, kCFErrorDescriptionKey}) {
        auto text = static_cast<CFStringRef>(CFDictionaryGetValue(source->userInfo.get(), key));
        if (zvCFCast<ZVCFString>(text) != nullptr)
            return CFStringCreateCopy(nullptr, text);
    }
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("The operation couldn't be completed. (%@ error %ld.)"),
                                    source->domain.get(), source->code);
}
