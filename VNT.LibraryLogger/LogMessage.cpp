#include "LogMessage.h"

namespace VNT::LibraryLogger {

void InsertLogPart(std::ostream& stream, const char* text)
{
    // Inserting a null char pointer is undefined behaviour; a log line must never crash the caller.
    stream << (text ? text : "(null)");
}

void InsertLogPart(std::ostream& stream, char* text)
{
    InsertLogPart(stream, static_cast<const char*>(text));
}

} // namespace VNT::LibraryLogger
