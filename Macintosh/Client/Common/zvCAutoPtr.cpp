/*
 * Frees the held block with free and takes a zeroed one from calloc.
 */
#include "zvCAutoPtr.h"

#include <cstdlib>

zvCAutoPtr::~zvCAutoPtr()
{
    std::free(m_block);
}

void zvCAutoPtr::zvAllocate(unsigned long size)
{
    std::free(m_block);
    m_block = static_cast<char*>(std::calloc(size, 1));
}
