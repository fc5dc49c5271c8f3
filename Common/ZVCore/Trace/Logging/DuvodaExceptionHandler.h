#pragma once
#include "DuvodaWriterInterfaces.h"

namespace VNT::Logging {

// Tracing must never disturb the traced program, so a writer's failures are
// dropped: the line is lost and the writer goes on.
class DuvodaExceptionHandler : public Duvoda::IWriterExceptionHandler
{
public:
    void handleExceptionMessage(char const*) override {}
};

} // namespace VNT::Logging
