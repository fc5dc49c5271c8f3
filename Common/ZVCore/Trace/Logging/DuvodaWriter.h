#pragma once
#include "DuvodaWriterInterfaces.h"

#include <memory>
#include <mutex>

namespace Duvoda {

// The process-wide current writer. It starts as a WriterNull. Callers work
// on their own copy of the pointer, so a replaced writer lives until its last
// call ends. Thread-safe.
class Writer
{
public:
    static void setWriter(std::shared_ptr<IWriter> writer);
    static std::shared_ptr<IWriter> getWriter();

private:
    Writer();
    static Writer& instance();

    std::mutex m_mutex;
    std::shared_ptr<IWriter> m_writer;
};

} // namespace Duvoda
