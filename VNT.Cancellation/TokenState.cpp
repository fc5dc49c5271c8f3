#include "TokenState.h"

#include "CancellationExceptions.h"

namespace VNT::Cancellation::Impl {

bool TokenStateBool::isCancelled() const
{
    return cancelled_.load();
}

void TokenStateBool::cancel()
{
    cancelled_.exchange(true);
}

void TokenStateBool::throwAppropriateExceptionIfCancelled() const
{
    if (cancelled_.load()) {
        throw OperationCancelledException("Operation cancelled.");
    }
}

} // namespace VNT::Cancellation::Impl
