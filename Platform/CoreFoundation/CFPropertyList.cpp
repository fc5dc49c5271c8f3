/*
 * Public entry points for property lists. Writing goes through zvCFWritePropertyList into a
 * per-thread buffer and comes back as a new CFData. Reading hands the data's bytes to
 * zvCFReadPropertyList. Deep copying walks the value tree in this file. Failures of both reading
 * and writing end in reportError, which turns the reason text into a CFError only when the caller
 * passed a place to put it. Deep copies stop at the same nesting limit, kZVCFMaxNesting, that the
 * reader and writer check.
 */
#include "CFPropertyList.h"
#include "CFData.h"
#include "CFError.h"
#include "CFNumber.h"
#include "Internal/CFObject.h"
#include "Internal/CFPropertyListIO.h"
#include "Internal/CFXMLParse.h"
#include "zvCFRef.h"

namespace {

constexpr CFIndex kReadCorruptError = 3840;
constexpr CFIndex kWriteInvalidError = 3851;
// Scratch buffers that grew past 1 MiB (1 << 20 bytes) are dropped after use instead of being kept
// for the thread's next call.
constexpr std::size_t kLargestKeptBuffer = 1 << 20;

// Does nothing when error is null. Otherwise it stores a new CFError whose description is reason,
// or a fixed text when no string could be made from reason.
void reportError(CFErrorRef* error, CFIndex code, std::string const& reason)
{
    if (error == nullptr)
        return;
    zvCFRef const text(zvCFAssume,
                       CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(reason.data()),
                                               static_cast<CFIndex>(reason.size()), kCFStringEncodingUTF8, false));
    const void* keys[] = {kCFErrorDescriptionKey};
    const void* values[] = {text ? text.get() : CFSTR("property list error")};
    zvCFRef const info(zvCFAssume, CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                      &kCFTypeDictionaryValueCallBacks));
    *error = CFErrorCreate(nullptr, kCFErrorDomainCocoa, code, info.get());
}

CFTypeRef deepCopy(CFTypeRef value, CFOptionFlags mutability, int depth);

CFTypeRef copyDictionary(ZVCFDictionary const& source, CFOptionFlags mutability, int depth)
{
    // A depth at the limit, or a dictionary whose callbacks do not retain (raw pointers rather
    // than objects), makes the whole copy null.
    if (depth >= kZVCFMaxNesting || source.keyCallBacks.retain == nullptr || source.valueCallBacks.retain == nullptr)
        return nullptr;
    auto copy = new ZVCFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                                   mutability != kCFPropertyListImmutable, source.entries.size());
    // owner holds the new dictionary, so each early null return below drops the partial copy;
    // release() hands the reference to the caller on success.
    zvCFRef<CFTypeRef> owner(zvCFAssume, copy);
    for (auto const& [key, value] : source.entries) {
        // Keys are always copied immutable, whatever mutability asks. Only string keys are
        // accepted: any other key yields null and ends the copy.
        zvCFRef<CFTypeRef> const keyCopy(zvCFAssume, zvCFCast<ZVCFString>(key) != nullptr
                                                         ? deepCopy(key, kCFPropertyListImmutable, depth)
                                                         : nullptr);
        // Only values go one level deeper, so a dictionary nested at depth 127 calls in with 128
        // and fails the check above.
        zvCFRef<CFTypeRef> const valueCopy(zvCFAssume, deepCopy(value, mutability, depth + 1));
        if (keyCopy.get() == nullptr || valueCopy.get() == nullptr)
            return nullptr;
        copy->set(keyCopy.get(), valueCopy.get());
    }
    return owner.release();
}

CFTypeRef copyArray(ZVCFArray const& source, CFOptionFlags mutability, int depth)
{
    if (depth >= kZVCFMaxNesting || source.callBacks.retain == nullptr)
        return nullptr;
    auto copy = new ZVCFArray(&kCFTypeArrayCallBacks, mutability != kCFPropertyListImmutable);
    zvCFRef<CFTypeRef> owner(zvCFAssume, copy);
    for (const void* value : source.values) {
        CFTypeRef const valueCopy = deepCopy(value, mutability, depth + 1);
        if (valueCopy == nullptr)
            return nullptr;
        // The array keeps the reference deepCopy returned instead of retaining again.
        copy->values.push_back(valueCopy);
    }
    return owner.release();
}

CFTypeRef deepCopy(CFTypeRef value, CFOptionFlags mutability, int depth)
{
    // Only kCFPropertyListMutableContainersAndLeaves makes strings and data mutable. Containers
    // are mutable for any option other than kCFPropertyListImmutable.
    bool const mutableLeaf = mutability == kCFPropertyListMutableContainersAndLeaves;
    auto object = static_cast<ZVCFObject const*>(value);
    if (object == nullptr)
        return nullptr;
    switch (object->typeID) {
    case kZVCFTypeDictionary:
        return copyDictionary(static_cast<ZVCFDictionary const&>(*object), mutability, depth);
    case kZVCFTypeArray:
        return copyArray(static_cast<ZVCFArray const&>(*object), mutability, depth);
    case kZVCFTypeString:
        return new ZVCFString(static_cast<ZVCFString const&>(*object).text, mutableLeaf);
    case kZVCFTypeData: {
        auto const content = static_cast<ZVCFData const&>(*object).view();
        return new ZVCFData(std::vector<UInt8>(content.begin(), content.end()), mutableLeaf);
    }
    case kZVCFTypeNumber:
    case kZVCFTypeBoolean:
    case kZVCFTypeDate:
        // Immutable by nature: sharing is copying.
        return CFRetain(value);
    default:
        // Any other type ID is no property-list type, so the copy fails.
        return nullptr;
    }
}

} // namespace

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error)
{
    // Checked before anything is written, so a binary or OpenStep request costs nothing but the
    // error.
    if (format != kCFPropertyListXMLFormat_v1_0) {
        reportError(error, kWriteInvalidError, "only the XML format is written");
        return nullptr;
    }
    // Written into a buffer kept per thread, then copied at its final size:
    // cheaper than growing a new buffer step by step for every document.
    thread_local std::vector<UInt8> scratch;
    scratch.clear();
    std::string reason;
    bool const written = zvCFWritePropertyList(propertyList, scratch, reason);
    CFDataRef const data = written ? zvCFDataCreate(scratch) : nullptr;
    // The data was copied out just before, so shrinking the buffer here cannot touch the result.
    if (scratch.capacity() > kLargestKeptBuffer)
        std::vector<UInt8>().swap(scratch);
    if (!written)
        reportError(error, kWriteInvalidError, reason);
    return data;
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    // Kept as the reason when data is null or not a data object, since reading is skipped then.
    std::string reason = "no data";
    CFPropertyListRef const result =
        source != nullptr ? zvCFReadPropertyList(source->view().data(), source->view().size(), options, reason)
                          : nullptr;
    if (result == nullptr)
        reportError(error, kReadCorruptError, reason);
    else if (format != nullptr)
        *format = kCFPropertyListXMLFormat_v1_0;
    return result;
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption)
{
    // Recursion starts at depth 0; the allocator is ignored here, as in the two functions above.
    return deepCopy(propertyList, mutabilityOption, 0);
}
