/*
 * Implements numbers stored as either a 64-bit integer or a double, plus the two shared boolean
 * objects. Creation reads the caller's value by its declared type and widens it. Reading back
 * converts to the asked type, clamping integers and narrowing floats, and reports whether the
 * result equals the stored value. Equality compares both kinds as long double, and hash maps
 * integral doubles to their integer, so 3 and 3.0 are equal and hash alike.
 */
#include "CFNumber.h"
#include "Internal/CFObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// 2^63 as a double: the first value above every SInt64.
constexpr double kTwoTo63 = 9223372036854775808.0;

// memcpy avoids alignment and aliasing trouble with the caller's buffer, which must hold sizeof(T)
// bytes.
template <class T>
T readAs(const void* valuePtr)
{
    T value;
    std::memcpy(&value, valuePtr, sizeof value);
    return value;
}

template <class T>
void writeAs(void* valuePtr, T value)
{
    std::memcpy(valuePtr, &value, sizeof value);
}

bool isFloatType(CFNumberType type)
{
    return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
           type == kCFNumberDoubleType;
}

// The integer part clamped to SInt64; exact when the value was integral and
// inside the range.
SInt64 toInteger(double value, bool& exact)
{
    if (std::isnan(value)) {
        exact = false;
        return 0;
    }
    // Outside [-2^63, 2^63) the cast would be undefined, so the value is clamped instead: 1e19
    // gives SInt64 max with exact false.
    if (value >= kTwoTo63 || value < -kTwoTo63) {
        exact = false;
        return value > 0 ? std::numeric_limits<SInt64>::max() : std::numeric_limits<SInt64>::min();
    }
    // 2.5 gives 2 and inexact, and -2.5 gives -2, because the cast truncates toward zero.
    exact = std::trunc(value) == value;
    return static_cast<SInt64>(value);
}

// Returns false when clamping changed the value; 300 stored as SInt8 writes 127.
template <class T>
bool storeInteger(void* valuePtr, SInt64 value)
{
    SInt64 const clamped = std::clamp<SInt64>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    writeAs(valuePtr, static_cast<T>(clamped));
    return clamped == value;
}

// SInt64 and LongLong take the default branch. The caller has already sent float types elsewhere
// and rejected codes outside the enum.
bool storeIntegerAs(void* valuePtr, CFNumberType type, SInt64 value)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return storeInteger<SInt8>(valuePtr, value);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return storeInteger<SInt16>(valuePtr, value);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInteger<SInt32>(valuePtr, value);
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
        return storeInteger<long>(valuePtr, value);
    default:
        return storeInteger<SInt64>(valuePtr, value);
    }
}

// Float targets report loss when narrowing changes the value, as 0.1 does. NaN never compares
// equal to itself, so it is accepted explicitly; double targets store exactly.
bool storeFloatAs(void* valuePtr, CFNumberType type, double value)
{
    if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
        auto const narrow = static_cast<float>(value);
        writeAs(valuePtr, narrow);
        return static_cast<double>(narrow) == value || std::isnan(value);
    }
    writeAs(valuePtr, value);
    return true;
}

// True when the integer survives a trip through double: 2^53+1 rounds to 2^53 and fails. The <
// 2^63 test comes first because SInt64 max converts to 2^63, and casting that back would be
// undefined.
bool exactAsDouble(SInt64 value)
{
    auto const converted = static_cast<double>(value);
    return converted < kTwoTo63 && static_cast<SInt64>(converted) == value;
}

// Widening both kinds to long double lets integers and doubles compare without converting one to
// the other's type.
long double valueOf(ZVCFNumber const& number)
{
    return number.isFloat ? static_cast<long double>(number.real) : static_cast<long double>(number.integer);
}

} // namespace

ZVCFNumber::ZVCFNumber(bool floating, SInt64 integerValue, double realValue)
    : ZVCFObject(kType, false, false), isFloat(floating), integer(integerValue), real(realValue)
{
}

bool ZVCFNumber::equals(ZVCFObject const& other) const
{
    auto const& that = static_cast<ZVCFNumber const&>(other);
    // Two float NaNs are treated as equal, so a NaN number still equals itself.
    if (isFloat && that.isFloat && std::isnan(real) && std::isnan(that.real))
        return true;
    return valueOf(*this) == valueOf(that);
}

CFHashCode ZVCFNumber::hash() const
{
    // Equal numbers hash alike whether they are held as integer or double.
    bool exact = true;
    SInt64 const whole = isFloat ? toInteger(real, exact) : integer;
    if (exact)
        return static_cast<CFHashCode>(whole);
    // Non-integral or out-of-range doubles hash by their bit pattern.
    CFHashCode bits;
    std::memcpy(&bits, &real, sizeof bits);
    return bits;
}

void ZVCFNumber::describe(std::u16string& out, int) const
{
    char text[64];
    std::to_chars_result const printed =
        isFloat ? std::to_chars(text, text + sizeof text, real) : std::to_chars(text, text + sizeof text, integer);
    zvCFAppendASCII(out, std::string_view(text, static_cast<std::size_t>(printed.ptr - text)));
}

CFTypeID CFNumberGetTypeID()
{
    return kZVCFTypeNumber;
}

// Unknown type codes fall through to null; long input is read with the platform's size of long.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    if (valuePtr == nullptr)
        return nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return new ZVCFNumber(false, readAs<SInt8>(valuePtr), 0);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return new ZVCFNumber(false, readAs<SInt16>(valuePtr), 0);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return new ZVCFNumber(false, readAs<SInt32>(valuePtr), 0);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return new ZVCFNumber(false, readAs<SInt64>(valuePtr), 0);
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
        return new ZVCFNumber(false, readAs<long>(valuePtr), 0);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        // Float input widens to double exactly.
        return new ZVCFNumber(true, 0, readAs<float>(valuePtr));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return new ZVCFNumber(true, 0, readAs<double>(valuePtr));
    }
    return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    ZVCFNumber const* source = zvCFCast<ZVCFNumber>(number);
    if (source == nullptr || valuePtr == nullptr || type < kCFNumberSInt8Type || type > kCFNumberCFIndexType)
        return false;
    if (isFloatType(type)) {
        double const value = source->isFloat ? source->real : static_cast<double>(source->integer);
        bool const stored = storeFloatAs(valuePtr, type, value);
        // An integer source must also fit a double exactly: 2^53+1 read as a double stores 2^53
        // and returns false.
        return stored && (source->isFloat || exactAsDouble(source->integer));
    }
    bool exact = true;
    SInt64 const value = source->isFloat ? toInteger(source->real, exact) : source->integer;
    // 3.7 read as SInt32 stores 3 and returns false.
    return storeIntegerAs(valuePtr, type, value) && exact;
}

void ZVCFBoolean::describe(std::u16string& out, int) const
{
    zvCFAppendASCII(out, value ? "true" : "false");
}

namespace {
// constinit objects are initialized before any dynamic initializer runs, so kCFBooleanTrue and
// kCFBooleanFalse already point to ready objects during static initialization.
constinit ZVCFBoolean gTrue(true);
constinit ZVCFBoolean gFalse(false);
} // namespace

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

CFTypeID CFBooleanGetTypeID()
{
    return kZVCFTypeBoolean;
}

// A null or non-boolean reference reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    ZVCFBoolean const* source = zvCFCast<ZVCFBoolean>(boolean);
    return source != nullptr && source->value;
}
