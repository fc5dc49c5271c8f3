/*
 * Releases the held CoreFoundation reference or swaps in another.
 */
#include "zvCCFAutoRef.h"

void zvCCFAutoRef::zvRelease()
{
    if (m_reference != nullptr)
        CFRelease(m_reference);
    m_reference = nullptr;
}

void const* zvCCFAutoRef::zvAdopt(void const* reference)
{
    // Adopting the held reference again skips the release that would free it.
    if (reference != m_reference) {
        zvRelease();
        m_reference = reference;
    }
    return reference;
}
