/*
 * Writes scope and value traces for a named function through zvErrorLog, each call building one
 * record on its own zvErrorLog object. The destructor reads the caller's result through the stored
 * pointer according to the declared type. It copies the result's bytes, so no alignment or
 * aliasing rule is broken, and appends them in a per-type format after the exit text. The value
 * overloads format their number into a local buffer and share writeWithValue, which adds the
 * bracketed name when asked.
 */
#include "zvCFunctionTracer.h"

#include "zvCException.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

template <typename T>
T readAs(void const* where)
{
    T value;
    std::memcpy(static_cast<void*>(&value), where, sizeof value);
    return value;
}

} // namespace

zvCFunctionTracer::zvCFunctionTracer(char const* name, void const* ret, ZVFuncRetTypes type)
    : m_name(name ? name : ""), m_ret(ret), m_type(type)
{
    if (!m_name.empty())
        zvErrorLog().LogPrintf("[%s] function enter", m_name.c_str());
}

zvCFunctionTracer::~zvCFunctionTracer()
{
    if (m_name.empty())
        return;
    zvErrorLog log;
    // The same log object carries the exit text and the value, so both land in one record.
    log.LogPrintf("[%s] function exit", m_name.c_str());
    // A null result pointer or eZVRetNone ends the record at the exit text.
    if (m_ret != nullptr && m_type != eZVRetNone) {
        log.Append(" with return value = ");
        appendReturnValue(log);
    }
}

void zvCFunctionTracer::appendReturnValue(zvErrorLog& log) const
{
    switch (m_type) {
    case eZVRetVoidPtr:
        log.LogPrintf("void* ( %p )", readAs<void*>(m_ret));
        break;
    case eZVRetOSStatus: {
        // OSStatus is read as 32 bits, so kParamErr (-50) shows as "-50 / 0xffffffce".
        auto const value = readAs<std::int32_t>(m_ret);
        log.LogPrintf("OSStatus ( %ld / %#010lx )", static_cast<long>(value),
                      static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
        break;
    }
    case eZVRetInt: {
        auto const value = readAs<int>(m_ret);
        // With %#06x, the value 5 shows as "0x0005"; wider values print in full.
        log.LogPrintf("int ( %d / %#06x )", value, static_cast<unsigned>(value));
        break;
    }
    case eZVRetUInt: {
        auto const value = readAs<unsigned>(m_ret);
        log.LogPrintf("unsigned int ( %u / %#06x )", value, value);
        break;
    }
    case eZVRetLong: {
        auto const value = readAs<long>(m_ret);
        log.LogPrintf("long ( %ld / %#010lx )", value, static_cast<unsigned long>(value));
        break;
    }
    case eZVRetULong: {
        auto const value = readAs<unsigned long>(m_ret);
        log.LogPrintf("unsigned long ( %lu / %#010lx )", value, value);
        break;
    }
    case eZVRetBool:
    case eZVRetBoolean:
        // bool and Boolean are both read as one byte, and any nonzero byte counts as true.
        log.Append(readAs<unsigned char>(m_ret) != 0 ? "true" : "false");
        break;
    case eZVRetCFString:
        log.LogCFPrintf(CFSTR("( %@ )"), readAs<CFStringRef>(m_ret));
        break;
    // Unknown types add nothing after the exit text.
    default:
        break;
    }
}

void zvCFunctionTracer::Trace(char const* text, bool withName)
{
    zvErrorLog log;
    // A null text shows as empty after the name but as "NULL" when written alone.
    if (withName)
        log.LogPrintf("[%s] %s", m_name.c_str(), text ? text : "");
    else
        log.Append(text ? text : "NULL");
}

void zvCFunctionTracer::writeWithValue(char const* text, char const* value, bool withName)
{
    zvErrorLog log;
    if (withName)
        log.LogPrintf("[%s] %s %s", m_name.c_str(), text ? text : "", value);
    else
        log.LogPrintf("%s %s", text ? text : "", value);
}

void zvCFunctionTracer::Trace(char const* text, char const* value, bool withName)
{
    // A null value prints as empty.
    writeWithValue(text, value ? value : "", withName);
}

void zvCFunctionTracer::Trace(char const* text, std::string const& value, bool withName)
{
    writeWithValue(text, value.c_str(), withName);
}

void zvCFunctionTracer::Trace(char const* text, int value, bool withName)
{
    // short and int widen to long, and unsigned short widens to unsigned int, so every value
    // reaches one of two formatters.
    Trace(text, static_cast<long>(value), withName);
}

void zvCFunctionTracer::Trace(char const* text, long value, bool withName)
{
    // 32 bytes hold any decimal long, sign included.
    char number[32];
    std::snprintf(number, sizeof number, "%ld", value);
    writeWithValue(text, number, withName);
}

void zvCFunctionTracer::Trace(char const* text, short value, bool withName)
{
    Trace(text, static_cast<long>(value), withName);
}

void zvCFunctionTracer::Trace(char const* text, unsigned short value, bool withName)
{
    Trace(text, static_cast<unsigned int>(value), withName);
}

void zvCFunctionTracer::Trace(char const* text, unsigned int value, bool withName)
{
    char number[32];
    std::snprintf(number, sizeof number, "%u", value);
    writeWithValue(text, number, withName);
}

void zvCFunctionTracer::Trace(char const* text, unsigned long value, bool asCode, bool withName)
{
    char number[64];
    if (asCode) {
        // Bytes are taken lowest first, so 0x64636261 prints as "'abcd' (0x64636261)"; only the
        // low four bytes show as characters, while the hex shows the whole value.
        auto const byteAt = [value](int i) { return static_cast<char>((value >> (8 * i)) & 0xFF); };
        std::snprintf(number, sizeof number, "'%c%c%c%c' (0x%lX)", byteAt(0), byteAt(1), byteAt(2), byteAt(3), value);
    } else {
        std::snprintf(number, sizeof number, "%lu", value);
    }
    writeWithValue(text, number, withName);
}

void zvCFunctionTracer::Trace(char const* text, CFStringRef value)
{
    zvErrorLog log;
    // This overload always writes the name and appends the string in the same record.
    log.LogPrintf("[%s] %s ", m_name.c_str(), text ? text : "");
    log.WriteCFString(value);
}

void zvCFunctionTracer::Trace(zvCException& e, char const* text)
{
    // Filling the placeholders first clears the parts, so the getter's own fill below changes
    // nothing.
    e.zvConstructErrorMessage();
    zvErrorLog().LogPrintf("[%s] %szvCException: lErr=%ld errMsg='%s' File='%s' lLine=%ld.", m_name.c_str(),
                           text ? text : "", static_cast<long>(e.zvGetErrorCode()), e.zvGetErrorMessage().c_str(),
                           e.zvGetFile().c_str(), e.zvGetLine());
}

void zvCFunctionTracer::Trace(char const* text, zvCException& e)
{
    e.zvConstructErrorMessage();
    zvErrorLog().LogPrintf("%szvCException: lErr=%ld errMsg='%s' File='%s' lLine=%ld.", text ? text : "",
                           static_cast<long>(e.zvGetErrorCode()), e.zvGetErrorMessage().c_str(), e.zvGetFile().c_str(),
                           e.zvGetLine());
}

void zvCFunctionTracer::TraceDecHex(char const* text, int value)
{
    // The 32-bit cast shows -50 as "-50 (0xFFFFFFCE)" instead of as a sign-extended 64-bit value.
    zvErrorLog().LogPrintf("%s%ld (0x%lX)", text ? text : "", static_cast<long>(value),
                           static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
}

void zvCFunctionTracer::TracePrintf(char const* format, ...)
{
    zvErrorLog log;
    // The name prefix and the caller's formatted text share one record.
    log.LogPrintf("[%s] ", m_name.c_str());
    va_list args;
    va_start(args, format);
    log.LogVPrintf(format, args);
    va_end(args);
}

void zvCFunctionTracer::TraceCFPrintf(CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    // The variable arguments are consumed into a CFString before va_end; a null format or a failed
    // creation writes nothing.
    zvCFRef const text(zvCFAssume,
                       format ? CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, args) : nullptr);
    va_end(args);
    if (!text)
        return;
    zvErrorLog().LogCFPrintf(CFSTR("[%s] %@"), m_name.c_str(), text.get());
}
