#pragma once
#include "DuvodaWriterInterfaces.h"

namespace Duvoda {

// The writer in place before any configuration: every record vanishes.
class WriterNull : public IWriterMutable
{
public:
    void write(Level, char const*, int, char const*) override {}
    void setThreadSessionId(unsigned long long, unsigned long) override {}
    Level getLevel() const override { return Level::Off; }
    void setLevel(Level) override {}
};

} // namespace Duvoda
