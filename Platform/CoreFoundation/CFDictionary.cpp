/*
 * Implements the dictionary object as a hash map of raw key and value pointers. Its hash and
 * equality functors call back into the owning dictionary's key callbacks, and fall back to address
 * hash and identity when those are null. Every insertion goes through set, which retains with the
 * callbacks, and removal and destruction go through releaseEntry. The C functions cast the opaque
 * reference and return null, zero or false for a null or wrong object. Mutation is reached only
 * through the checked mutable cast. Copies rebuild the map through set, so each copy takes its own
 * retains.
 */
#include "CFDictionary.h"
#include "Internal/CFObject.h"

#include <algorithm>
#include <functional>

namespace {

// Upper bound on the buckets reserved up front. A capacity hint of 10^9 reserves only 65536, and
// the map still grows past that as entries arrive.
constexpr std::size_t kLargestReservation = 1 << 16;

// Builds a new dictionary with the source's callbacks and its count as the size hint. Each pair is
// inserted through set, so the copy retains every key and value itself; mutableObject picks the
// mutable or immutable kind.
ZVCFDictionary* copyDictionary(ZVCFDictionary const& source, bool mutableObject)
{
    auto copy = new ZVCFDictionary(&source.keyCallBacks, &source.valueCallBacks, mutableObject, source.entries.size());
    for (auto const& [key, value] : source.entries)
        copy->set(key, value);
    return copy;
}

} // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, zvCFRetainCallBack, zvCFReleaseCallBack, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, zvCFRetainCallBack, zvCFReleaseCallBack,
                                                                    CFCopyDescription, CFEqual};

// The hash callback is looked up through the owning dictionary at each call. Without one, the
// key's address is hashed, which agrees with the identity-only match in KeyEqual.
std::size_t ZVCFDictionary::KeyHash::operator()(const void* key) const
{
    CFDictionaryHashCallBack const hash = owner->keyCallBacks.hash;
    return hash != nullptr ? hash(key) : std::hash<const void*>()(key);
}

// Identical pointers always match, so the equal callback is consulted only for distinct pointers;
// without a callback, only identical pointers match.
bool ZVCFDictionary::KeyEqual::operator()(const void* a, const void* b) const
{
    CFDictionaryEqualCallBack const equal = owner->keyCallBacks.equal;
    return a == b || (equal != nullptr && equal(a, b));
}

// Null callback structures become all-null ones, meaning raw pointers. The functors hold this, so
// hashing and comparing always use the callbacks this object carries. Capacity is only a bucket
// hint, capped at kLargestReservation.
ZVCFDictionary::ZVCFDictionary(CFDictionaryKeyCallBacks const* keys, CFDictionaryValueCallBacks const* values,
                               bool mutableObject, std::size_t capacity)
    : ZVCFObject(kType, mutableObject, false),
      keyCallBacks(keys != nullptr ? *keys : CFDictionaryKeyCallBacks{0, nullptr, nullptr, nullptr, nullptr, nullptr}),
      valueCallBacks(values != nullptr ? *values : CFDictionaryValueCallBacks{0, nullptr, nullptr, nullptr, nullptr}),
      entries(std::min(capacity, kLargestReservation), KeyHash{this}, KeyEqual{this})
{
}

// Releases each stored key and value once through the callbacks; entries added by set were
// retained once, so the counts balance.
ZVCFDictionary::~ZVCFDictionary()
{
    for (auto const& [key, value] : entries)
        releaseEntry(key, value);
}

// Release callbacks get a null allocator; a null release callback leaves that pointer as it is.
void ZVCFDictionary::releaseEntry(const void* key, const void* value) const
{
    if (keyCallBacks.release != nullptr)
        keyCallBacks.release(nullptr, key);
    if (valueCallBacks.release != nullptr)
        valueCallBacks.release(nullptr, value);
}

// Inserts, or overwrites when replace is true; returns false only when the key exists and replace
// is false, and in that case nothing is retained. An existing entry keeps its stored key and only
// its value changes.
bool ZVCFDictionary::set(const void* key, const void* value, bool replace)
{
    // One lookup: hashing a key can cost more than the rest of the insert.
    auto [entry, added] = entries.try_emplace(key, nullptr);
    if (!added && !replace)
        return false;
    // The new value is retained before the old one is released, so setting the object already
    // stored (count 1 -> 2 -> 1) never frees it in between.
    const void* const held = valueCallBacks.retain != nullptr ? valueCallBacks.retain(nullptr, value) : value;
    if (!added) {
        const void* const previous = entry->second;
        entry->second = held;
        if (valueCallBacks.release != nullptr)
            valueCallBacks.release(nullptr, previous);
        return true;
    }
    // Only a new entry retains its key; an existing entry keeps the key it retained when it was
    // added.
    const void* const heldKey = keyCallBacks.retain != nullptr ? keyCallBacks.retain(nullptr, key) : key;
    if (heldKey == key) {
        entry->second = held;
    } else {
        // A retain callback that copies: the copy is the key kept.
        entries.erase(entry);
        entries.emplace(heldKey, held);
    }
    return true;
}

// Precondition: other is a ZVCFDictionary, since the static_cast does not check it. Keys are
// looked up in other's map, so other's key callbacks decide key matches, while this dictionary's
// value callbacks compare values; identical value pointers match without a callback.
bool ZVCFDictionary::equals(ZVCFObject const& other) const
{
    auto const& that = static_cast<ZVCFDictionary const&>(other);
    if (entries.size() != that.entries.size())
        return false;
    for (auto const& [key, value] : entries) {
        auto found = that.entries.find(key);
        if (found == that.entries.end())
            return false;
        if (found->second != value && (valueCallBacks.equal == nullptr || !valueCallBacks.equal(value, found->second)))
            return false;
    }
    return true;
}

// Only the count is hashed. Dictionaries that equals accepts always have equal sizes, so this
// agrees with equals whatever callbacks either uses.
CFHashCode ZVCFDictionary::hash() const
{
    return entries.size();
}

// Keys are described one level deeper and sorted by that text, then each value follows in the same
// order. The output has the form "{", one "key = value;" line per entry, and "}" at the caller's
// indent.
void ZVCFDictionary::describe(std::u16string& out, int indent) const
{
    std::vector<std::pair<std::u16string, const void*>> lines;
    lines.reserve(entries.size());
    for (auto const& [key, value] : entries) {
        std::u16string keyText;
        zvCFDescribeValue(keyText, key, keyCallBacks.copyDescription, indent + 1);
        lines.emplace_back(std::move(keyText), value);
    }
    // Sorted so that the same content always reads the same.
    std::sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    out += u"{\n";
    for (auto const& [keyText, value] : lines) {
        zvCFAppendIndent(out, indent + 1);
        out += keyText;
        out += u" = ";
        zvCFDescribeValue(out, value, valueCallBacks.copyDescription, indent + 1);
        out += u";\n";
    }
    zvCFAppendIndent(out, indent);
    out += u'}';
}

CFTypeID CFDictionaryGetTypeID()
{
    return kZVCFTypeDictionary;
}

// Rejects a negative count, and null arrays when the count is positive; a zero count with null
// arrays gives an empty dictionary.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    auto dictionary = new ZVCFDictionary(keyCallBacks, valueCallBacks, false, static_cast<std::size_t>(numValues));
    for (CFIndex index = 0; index < numValues; ++index)
        dictionary->set(keys[index], values[index]);
    return dictionary;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dictionary)
{
    ZVCFDictionary const* source = zvCFCast<ZVCFDictionary>(dictionary);
    return source != nullptr ? copyDictionary(*source, false) : nullptr;
}

// A zero or negative capacity reserves nothing; a large one is capped by the constructor.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    return new ZVCFDictionary(keyCallBacks, valueCallBacks, true,
                              capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
}

// The capacity argument is not used; the copy is sized by the source's count.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dictionary)
{
    ZVCFDictionary const* source = zvCFCast<ZVCFDictionary>(dictionary);
    return source != nullptr ? copyDictionary(*source, true) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    ZVCFDictionary const* source = zvCFCast<ZVCFDictionary>(dictionary);
    return source != nullptr ? static_cast<CFIndex>(source->entries.size()) : 0;
}

// A null value pointer makes this a pure presence test, which CFDictionaryContainsKey relies on.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value)
{
    ZVCFDictionary const* source = zvCFCast<ZVCFDictionary>(dictionary);
    if (source == nullptr)
        return false;
    auto found = source->entries.find(key);
    if (found == source->entries.end())
        return false;
    if (value != nullptr)
        *value = found->second;
    return true;
}

// A stored null value and an absent key both give null here.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const void* value = nullptr;
    CFDictionaryGetValueIfPresent(dictionary, key, &value);
    return value;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key)
{
    return CFDictionaryGetValueIfPresent(dictionary, key, nullptr);
}

// Each non-null array must hold at least GetCount entries; keys[i] and values[i] come from the
// same entry because one pass fills both.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    ZVCFDictionary const* source = zvCFCast<ZVCFDictionary>(dictionary);
    if (source == nullptr)
        return;
    std::size_t index = 0;
    for (auto const& [key, value] : source->entries) {
        if (keys != nullptr)
            keys[index] = key;
        if (values != nullptr)
            values[index] = value;
        ++index;
    }
}

// Leaves an existing value and key untouched; a null or immutable target is turned away by the
// mutable cast.
void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    ZVCFDictionary* target = zvCFCastMutable<ZVCFDictionary>(dictionary, "CFDictionaryAddValue");
    if (target != nullptr)
        target->set(key, value, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    ZVCFDictionary* target = zvCFCastMutable<ZVCFDictionary>(dictionary, "CFDictionarySetValue");
    if (target != nullptr)
        target->set(key, value);
}

// The pair is copied out and erased before the release callbacks run, so the map never refers to a
// key or value those callbacks may have freed.
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    ZVCFDictionary* target = zvCFCastMutable<ZVCFDictionary>(dictionary, "CFDictionaryRemoveValue");
    if (target == nullptr)
        return;
    auto found = target->entries.find(key);
    if (found == target->entries.end())
        return;
    auto const [heldKey, heldValue] = *found;
    target->entries.erase(found);
    target->releaseEntry(heldKey, heldValue);
}
