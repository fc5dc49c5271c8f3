#pragma once
// Scope tracer of the Mac client code: "[name] function enter" when made,
// "[name] function exit" (with the return value read through the pointer,
// by its type) when destroyed, and one-line Trace calls in between. Every
// call writes its own record at severity 0 through zvErrorLog. A tracer
// with an empty name writes neither the enter nor the exit record.
#include "CFString.h"

#include <string>

class zvCException;

class zvCFunctionTracer
{
public:
    enum ZVFuncRetTypes
    {
        eZVRetNone = 0,
        eZVRetVoidPtr = 1,
        eZVRetOSStatus = 2,
        eZVRetInt = 3,
        eZVRetUInt = 4,
        eZVRetLong = 5,
        eZVRetULong = 6,
        eZVRetBool = 7,
        eZVRetBoolean = 8,
        eZVRetCFString = 9,
    };

    // ret points at the caller's result variable (may be null); it must
    // outlive the tracer.
    zvCFunctionTracer(char const* name, void const* ret, ZVFuncRetTypes type);
    ~zvCFunctionTracer();
    zvCFunctionTracer(zvCFunctionTracer const&) = delete;
    zvCFunctionTracer& operator=(zvCFunctionTracer const&) = delete;

    void Trace(char const* text, bool withName);
    void Trace(char const* text, char const* value, bool withName);
    void Trace(char const* text, std::string const& value, bool withName);
    void Trace(char const* text, int value, bool withName);
    void Trace(char const* text, long value, bool withName);
    void Trace(char const* text, short value, bool withName);
    void Trace(char const* text, unsigned short value, bool withName);
    void Trace(char const* text, unsigned int value, bool withName);
    // asCode shows the value as a four-character code, lowest byte first.
    void Trace(char const* text, unsigned long value, bool asCode, bool withName);
    void Trace(char const* text, CFStringRef value);
    void Trace(zvCException& e, char const* text);
    void Trace(char const* text, zvCException& e);
    // "text<decimal> (0x<32-bit hex>)", without the name.
    void TraceDecHex(char const* text, int value);
    void TracePrintf(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void TraceCFPrintf(CFStringRef format, ...);

private:
    void writeWithValue(char const* text, char const* value, bool withName);
    void appendReturnValue(class zvErrorLog& log) const;

    std::string m_name;
    void const* m_ret;
    ZVFuncRetTypes m_type;
};
