#include "LinkedTokenState.h"

#include <algorithm>

namespace VNT::Cancellation::Impl {

bool LinkedTokenState::isCancelled() const
{
    return TokenStateBool::isCancelled() || linkedTokenIsCancelled();
}

void LinkedTokenState::throwAppropriateExceptionIfCancelled() const
{
    TokenStateBool::throwAppropriateExceptionIfCancelled();
    for (const Token& token : linked_) {
        token.throwExceptionIfCancelled();
    }
}

bool LinkedTokenState::linkedTokenIsCancelled() const
{
    return std::any_of(linked_.begin(), linked_.end(),
                       [](const Token& token) { return token.isCancelled(); });
}

void LinkedTokenState::appendTokenState(Token token)
{
    linked_.push_back(std::move(token));
}

} // namespace VNT::Cancellation::Impl
