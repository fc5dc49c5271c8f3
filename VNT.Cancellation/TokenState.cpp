/*
 * The plain flag state: once cancel() sets the atomic it stays set, and each check reads it
 * afresh.
 */
#include "TokenState.h"

#include "CancellationExceptions.h"

namespace VNT::Cancellation::Impl {

bool TokenStateBool::isCancelled() const
{
    return m_cancelled.load();
}

void TokenStateBool::cancel()
{
    m_cancelled.exchange(true);
}

void TokenStateBool::throwAppropriateExceptionIfCancelled() const
{
    if (m_cancelled.load()) {
        throw OperationCancelledException("Operation cancelled.");
    }
}

} // namespace VNT::Cancellation::Impl
