#include "ZVTlsReporterIf.h"

#include "ZVTraceIf.h"

namespace {

class TraceReporter final : public ZVTlsReporterIf
{
public:
    void Record(Level level, char const* operation, std::string const& text) override
    {
        ZVSeverity const severity = level == Level::kFailure ? eZVSeverityWarning : eZVSeverityDetail;
        zvTraceIf(true, severity, [&](ZVTrace& record) {
            if (operation != nullptr)
                record << L"[" << wide(operation) << L"] ";
            record << wide(text);
        });
    }
    bool TracesCalls() const override { return true; }

private:
    // The records are ASCII apart from the platform's error texts, which
    // are kept byte for byte as before.
    static std::wstring wide(std::string const& text) { return std::wstring(text.begin(), text.end()); }
};

} // namespace

ZVTlsReporterIf& zvTlsTraceReporter()
{
    static TraceReporter reporter;
    return reporter;
}
