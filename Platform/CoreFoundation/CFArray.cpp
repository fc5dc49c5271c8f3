/*
 * CFArray is implemented over ZVCFArray, a vector of pointers whose ownership follows the callback
 * set copied at creation. Values are retained on insert and released on removal or destruction.
 * Null callbacks store raw pointers and compare them by identity. Mutating calls go through
 * zvCFCastMutable and do nothing when it yields null. Read calls answer 0, null or kCFNotFound for
 * a bad ref, index or range.
 */
#include "CFArray.h"
#include "Internal/CFObject.h"

#include <algorithm>

namespace {

bool sameValue(CFArrayCallBacks const& callBacks, const void* a, const void* b)
{
    // Identical pointers always match; otherwise the equal callback decides, and without one no
    // two distinct pointers are equal.
    return a == b || (callBacks.equal != nullptr && callBacks.equal(a, b));
}

ZVCFArray* createArray(CFArrayCallBacks const* callBacks, bool mutableObject, const void* const* values,
                       std::size_t count)
{
    auto array = new ZVCFArray(callBacks, mutableObject);
    array->values.reserve(count);
    // Each source value is retained through the callbacks, so the array owns its own references.
    for (std::size_t index = 0; index < count; ++index)
        array->values.push_back(array->retained(values[index]));
    return array;
}

} // namespace

// These callbacks make an array of CF objects: CF retain and release, CFCopyDescription and
// CFEqual.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, zvCFRetainCallBack, zvCFReleaseCallBack, CFCopyDescription, CFEqual};

ZVCFArray::ZVCFArray(CFArrayCallBacks const* callBacks, bool mutableObject)
    : ZVCFObject(kType, mutableObject, false),
      callBacks(callBacks != nullptr ? *callBacks : CFArrayCallBacks{0, nullptr, nullptr, nullptr, nullptr})
{
}

ZVCFArray::~ZVCFArray()
{
    for (const void* value : values)
        release(value);
}

const void* ZVCFArray::retained(const void* value) const
{
    return callBacks.retain != nullptr ? callBacks.retain(nullptr, value) : value;
}

void ZVCFArray::release(const void* value) const
{
    if (callBacks.release != nullptr)
        callBacks.release(nullptr, value);
}

bool ZVCFArray::equals(ZVCFObject const& other) const
{
    auto const& that = static_cast<ZVCFArray const&>(other);
    if (values.size() != that.values.size())
        return false;
    // Both sides are compared with this array's callbacks only.
    for (std::size_t index = 0; index < values.size(); ++index)
        if (!sameValue(callBacks, values[index], that.values[index]))
            return false;
    return true;
}

CFHashCode ZVCFArray::hash() const
{
    // Hashing the count agrees with equals, since equal arrays always have the same size.
    return values.size();
}

void ZVCFArray::describe(std::u16string& out, int indent) const
{
    out += u"(\n";
    for (std::size_t index = 0; index < values.size(); ++index) {
        zvCFAppendIndent(out, indent + 1);
        zvCFDescribeValue(out, values[index], callBacks.copyDescription, indent + 1);
        // Every element but the last gets a comma; an empty array prints "(", a newline, then the
        // indent and ")".
        out += index + 1 < values.size() ? u",\n" : u"\n";
    }
    zvCFAppendIndent(out, indent);
    out += u')';
}

CFTypeID CFArrayGetTypeID()
{
    return kZVCFTypeArray;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    // A negative count, or null values with a positive count, gives null; null values with a count
    // of 0 give an empty array.
    if (numValues < 0 || (values == nullptr && numValues > 0))
        return nullptr;
    return createArray(callBacks, false, values, static_cast<std::size_t>(numValues));
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks)
{
    // The capacity argument is ignored.
    return new ZVCFArray(callBacks, true);
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    ZVCFArray const* source = zvCFCast<ZVCFArray>(array);
    return source != nullptr ? static_cast<CFIndex>(source->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    ZVCFArray const* source = zvCFCast<ZVCFArray>(array);
    if (source == nullptr || index < 0 || index >= static_cast<CFIndex>(source->values.size()))
        return nullptr;
    return source->values[static_cast<std::size_t>(index)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void* value)
{
    ZVCFArray const* source = zvCFCast<ZVCFArray>(array);
    if (source == nullptr || !zvCFRangeInside(range, source->values.size()))
        return kCFNotFound;
    for (CFIndex index = range.location; index < range.location + range.length; ++index)
        if (sameValue(source->callBacks, source->values[static_cast<std::size_t>(index)], value))
            return index;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value)
{
    return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    ZVCFArray* target = zvCFCastMutable<ZVCFArray>(array, "CFArrayAppendValue");
    if (target != nullptr)
        target->values.push_back(target->retained(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    ZVCFArray* target = zvCFCastMutable<ZVCFArray>(array, "CFArraySetValueAtIndex");
    // An index equal to the count appends; any index past it is ignored.
    if (target == nullptr || index < 0 || index > static_cast<CFIndex>(target->values.size()))
        return;
    if (index == static_cast<CFIndex>(target->values.size())) {
        target->values.push_back(target->retained(value));
        return;
    }
    const void*& slot = target->values[static_cast<std::size_t>(index)];
    const void* const previous = slot;
    // The new value is retained before the old is released, so setting a slot to the value it
    // already holds never frees it in between.
    slot = target->retained(value);
    target->release(previous);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    ZVCFArray* target = zvCFCastMutable<ZVCFArray>(array, "CFArrayRemoveValueAtIndex");
    if (target == nullptr || index < 0 || index >= static_cast<CFIndex>(target->values.size()))
        return;
    const void* const removed = target->values[static_cast<std::size_t>(index)];
    // The value is erased before it is released, so a release callback never finds the array still
    // holding it.
    target->values.erase(target->values.begin() + index);
    target->release(removed);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    ZVCFArray* target = zvCFCastMutable<ZVCFArray>(array, "CFArrayRemoveAllValues");
    if (target == nullptr)
        return;
    std::vector<const void*> removed;
    // The vector is swapped out first, so the array is already empty when the release callbacks
    // run.
    removed.swap(target->values);
    for (const void* value : removed)
        target->release(value);
}

void CFArraySortValues(CFMutableArrayRef array, CFRange range, CFComparatorFunction comparator, void* context)
{
    ZVCFArray* target = zvCFCastMutable<ZVCFArray>(array, "CFArraySortValues");
    if (target == nullptr || comparator == nullptr || !zvCFRangeInside(range, target->values.size()))
        return;
    auto const first = target->values.begin() + range.location;
    // Only kCFCompareLessThan counts as less, and stable_sort keeps equal values in their order;
    // the values only move, so nothing is retained or released.
    std::stable_sort(first, first + range.length,
                     [&](const void* a, const void* b) { return comparator(a, b, context) == kCFCompareLessThan; });
}
