#pragma once
#include "ZVTrace.h"

// A scope tracer: writes an enter line when made and, when destroyed, an
// exit line with the value read through ret (shown as type says), or, when
// an exception was recorded in the scope, an exception note followed by the
// exception record. ret must point to a value of the type named by type, and
// live until the tracer is destroyed; null shows no value.
class ZVTraceFunction : public ZVTrace
{
public:
    // Lines carry the wide name as function and line 0.
    ZVTraceFunction(std::wstring const& name, FuncRetType type, void* ret, bool enabled);
    ZVTraceFunction(VNT::Logging::SourceCodeLocation const& location, FuncRetType type, void* ret);
    ~ZVTraceFunction() override;

private:
    void writeExitLine();
    void streamReturnValue();

    FuncRetType m_retType;
    void* m_ret;
};
