/*
 * Implements the scope tracer. Each constructor writes an enter record. The destructor writes
 * either an error-severity note, when exceptionRecorded() is true, or an exit record. The return
 * value is read only in the destructor, through the stored pointer, so the caller must have
 * assigned it before the scope ends. writeExitLine decides whether a value is shown, and
 * streamReturnValue reads the pointer as the type that m_retType names.
 */
#include "ZVTraceFunction.h"

#include <ios>

ZVTraceFunction::ZVTraceFunction(std::wstring const& name, FuncRetType type, void* ret, bool enabled)
    : ZVTrace(enabled, name), m_retType(type), m_ret(ret)
{
    // funcname() is called before any text is streamed, as the destructor also does for the exit
    // line.
    funcname();
    // Text is streamed only when the record will be written, but log() is called either way.
    if (isTracing())
        *this << L" function enter.";
    log();
}

ZVTraceFunction::ZVTraceFunction(VNT::Logging::SourceCodeLocation const& location, FuncRetType type, void* ret)
    : ZVTrace(location), m_retType(type), m_ret(ret)
{
    if (isTracing())
        *this << L"function enter.";
    log();
}

ZVTraceFunction::~ZVTraceFunction()
{
    try {
        // The exit line goes through this same object, so the function is marked again before its
        // text.
        funcname();
        if (exceptionRecorded()) {
            *this << eZVSeverityError;
            if (isTracing())
                *this << L" exception detected. Check next message...";
            log();
        } else {
            writeExitLine();
        }
    } catch (...) {
        // Ignored: a destructor must not throw; the exit line is lost.
    }
}

void ZVTraceFunction::writeExitLine()
{
    // A null pointer forces the void type, so streamReturnValue never dereferences it.
    if (m_ret == nullptr)
        m_retType = eFuncRetVoid;
    // Void (8) lies inside the 0..11 range and is excluded by name. Any value outside 0..11, such
    // as FuncRetType(12), falls to a plain " function exit.".
    bool const showsValue = m_retType >= eFuncRetBoolAlpha && m_retType <= eFuncRetUInt && m_retType != eFuncRetVoid;
    if (isTracing()) {
        if (showsValue) {
            *this << L" function exit with return value: ";
            streamReturnValue();
        } else {
            *this << L" function exit.";
        }
    }
    log();
}

void ZVTraceFunction::streamReturnValue()
{
    // Bools are read as their byte so that any non-zero byte shows as true.
    auto const flag = [this] { return *static_cast<unsigned char const*>(m_ret) != 0; };
    // A value that no case names streams nothing after the text written before the call.
    switch (m_retType) {
    case eFuncRetBoolAlpha:
        *this << std::boolalpha << flag();
        break;
    case eFuncRetBoolNumber:
        *this << std::noboolalpha << flag();
        break;
    case eFuncRetSuccessFail:
        *this << (flag() ? L"'Success'" : L"'Fail'");
        break;
    case eFuncRetLong:
        *this << std::dec << *static_cast<long const*>(m_ret);
        break;
    case eFuncRetResultCode:
        *this << std::dec << *static_cast<unsigned long const*>(m_ret);
        break;
    case eFuncRetULongHex:
        *this << std::hex << *static_cast<unsigned long const*>(m_ret);
        break;
    case eFuncRetFloat:
        *this << *static_cast<float const*>(m_ret);
        break;
    case eFuncRetDouble:
        *this << *static_cast<double const*>(m_ret);
        break;
    case eFuncRetInt:
    case eFuncRetSignedInt:
        *this << *static_cast<int const*>(m_ret);
        break;
    case eFuncRetUInt:
        *this << *static_cast<unsigned int const*>(m_ret);
        break;
    case eFuncRetVoid:
        break;
    }
}
