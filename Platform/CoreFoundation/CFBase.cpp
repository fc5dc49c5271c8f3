/*
 * Implements the shared object model. CFRetain and CFRelease keep an atomic count on each
 * ZVCFObject and delete it at zero, while constant objects skip counting. CFEqual, CFHash and the
 * description functions check for null and matching type, then dispatch to the object's virtual
 * equals, hash and describe; the defaults here compare identity, hash the address and print the
 * address. Descriptions are built in a UTF-16 buffer that the nested helpers append to, and
 * CFCopyDescription and CFShow wrap that buffer as a string or write it to stderr.
 */
#include "Internal/CFObject.h"
#include "Internal/CFText.h"
#include "zvCFRef.h"

#include <cerrno>
#include <climits>
#include <cstdio>

struct ZVCFAllocator
{
};
namespace {
// An empty object whose only role is to give a distinct address, so kCFAllocatorNull never equals
// kCFAllocatorDefault, which is null.
constexpr ZVCFAllocator kNullAllocator{};
} // namespace
const CFAllocatorRef kCFAllocatorNull = &kNullAllocator;

bool ZVCFObject::equals(ZVCFObject const& other) const
{
    return this == &other;
}

CFHashCode ZVCFObject::hash() const
{
    // The low address bits vary little between heap objects, so they are shifted off. The result
    // fits the identity test in equals, since one object always gives one hash.
    return static_cast<CFHashCode>(reinterpret_cast<std::uintptr_t>(this) >> 4);
}

void ZVCFObject::describe(std::u16string& out, int) const
{
    char text[48];
    std::snprintf(text, sizeof text, "<CFType %p>", static_cast<void const*>(this));
    zvCFAppendASCII(out, text);
}

CFTypeID zvCFRegisterTypeID()
{
    // Type IDs are handed out from 64 upward, one per call. The atomic counter gives concurrent
    // callers distinct IDs.
    static std::atomic<CFTypeID> next{64};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool zvCFCheckMutable(ZVCFObject const* object, char const* function)
{
    if (object->isMutable)
        return true;
    // The call is reported and refused rather than carried out, so callers return without changing
    // the object.
    std::fprintf(stderr, "%s: %s: immutable object %p passed to a mutating function; ignored\n",
                 program_invocation_short_name, function, static_cast<void const*>(object));
    return false;
}

CFTypeRef CFRetain(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    // Relaxed ordering is enough for an increment, because the caller already holds a reference
    // and the object cannot be freed meanwhile.
    if (object != nullptr && !object->isConstant)
        object->refCount.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    if (object == nullptr || object->isConstant)
        return;
    // fetch_sub returns the old count, so 1 means this was the last reference. acq_rel makes every
    // earlier write by other holders visible before the delete.
    if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

const void* zvCFRetainCallBack(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

void zvCFReleaseCallBack(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    if (object == nullptr)
        return 0;
    return object->isConstant ? LONG_MAX : object->refCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    return object != nullptr ? object->typeID : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Identical pointers are equal, except when both are null, which compares unequal.
    if (a == b)
        return a != nullptr;
    auto first = static_cast<ZVCFObject const*>(a);
    auto second = static_cast<ZVCFObject const*>(b);
    // The type check comes first so that each type's equals may cast the other object to its own
    // type.
    if (first == nullptr || second == nullptr || first->typeID != second->typeID)
        return false;
    return first->equals(*second);
}

CFHashCode CFHash(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    return object != nullptr ? object->hash() : 0;
}

void zvCFAppendASCII(std::u16string& out, std::string_view ascii)
{
    // Each byte becomes one UTF-16 unit, which is right for ASCII text only.
    out.append(ascii.begin(), ascii.end());
}

void zvCFAppendIndent(std::u16string& out, int indent)
{
    out.append(static_cast<std::size_t>(indent) * 4, u' ');
}

void zvCFDescribe(std::u16string& out, CFTypeRef ref, int indent)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    if (object == nullptr)
        zvCFAppendASCII(out, "(null)");
    else
        object->describe(out, indent);
}

namespace {

// A string made only of ASCII letters, digits and the characters _$./:- prints bare inside a
// collection. An empty string is always quoted so that it stays visible.
bool isPlainWord(std::u16string const& text)
{
    if (text.empty())
        return false;
    for (char16_t unit : text) {
        bool const alphanumeric =
            (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
        if (!alphanumeric && std::u16string_view(u"_$./:-").find(unit) == std::u16string_view::npos)
            return false;
    }
    return true;
}

void appendQuoted(std::u16string& out, std::u16string const& text)
{
    out += u'"';
    for (char16_t unit : text) {
        // A quote or backslash gets a backslash before it, and a line feed becomes \n, so a"b
        // prints as "a\"b".
        if (unit == u'"' || unit == u'\\')
            out += u'\\';
        if (unit == u'\n')
            out += u"\\n";
        else
            out += unit;
    }
    out += u'"';
}

} // namespace

void zvCFDescribeNested(std::u16string& out, CFTypeRef ref, int indent)
{
    ZVCFString const* string = zvCFCast<ZVCFString>(ref);
    if (string == nullptr)
        zvCFDescribe(out, ref, indent);
    else if (isPlainWord(string->text))
        out += string->text;
    else
        appendQuoted(out, string->text);
}

void zvCFDescribeValue(std::u16string& out, const void* value, CFStringRef (*copyDescription)(const void*), int indent)
{
    // The CF callbacks are recognized by pointer, so CF values inside collections get the nested
    // form, with strings bare or quoted, rather than a separately copied description.
    if (copyDescription == CFCopyDescription) {
        zvCFDescribeNested(out, value, indent);
    } else if (copyDescription != nullptr) {
        zvCFRef const text(zvCFAssume, copyDescription(value));
        zvCFDescribe(out, text.get(), indent);
    } else {
        // With no description callback, the value is shown only as its address.
        char address[32];
        std::snprintf(address, sizeof address, "<%p>", value);
        zvCFAppendASCII(out, address);
    }
}

CFStringRef CFCopyDescription(CFTypeRef ref)
{
    std::u16string text;
    zvCFDescribe(text, ref, 0);
    return zvCFStringCreate(std::move(text));
}

void CFShow(CFTypeRef ref)
{
    std::u16string text;
    zvCFDescribe(text, ref, 0);
    std::string line;
    zvCFAppendUTF8(line, text, '?');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
