#include "DuvodaWriter.h"

#include "DuvodaWriterNull.h"

namespace Duvoda {

Writer::Writer() : m_writer(std::make_shared<WriterNull>()) {}

Writer& Writer::instance()
{
    // Never destroyed: threads and static destructors may still trace while
    // the program exits, and every line is already on disk when written.
    static Writer* const holder = new Writer;
    return *holder;
}

void Writer::setWriter(std::shared_ptr<IWriter> writer)
{
    Writer& holder = instance();
    std::lock_guard<std::mutex> guard(holder.m_mutex);
    // The old writer leaves with the parameter, after the lock is released,
    // so closing its file never holds up other threads' getWriter.
    holder.m_writer.swap(writer);
}

std::shared_ptr<IWriter> Writer::getWriter()
{
    Writer& holder = instance();
    std::lock_guard<std::mutex> guard(holder.m_mutex);
    return holder.m_writer;
}

} // namespace Duvoda
