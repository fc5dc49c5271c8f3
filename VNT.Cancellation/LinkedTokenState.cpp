/*
 * A linked state counts as cancelled by its own flag, checked first, or by any linked token.
 */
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
    for (const Token& token : m_linked) {
        token.throwExceptionIfCancelled();
    }
}

bool LinkedTokenState::linkedTokenIsCancelled() const
{
    // any_of stops at the first cancelled token; with no tokens linked, only the own flag counts.
    return std::any_of(m_linked.begin(), m_linked.end(), [](const Token& token) { return token.isCancelled(); });
}

void LinkedTokenState::appendTokenState(Token token)
{
    m_linked.push_back(std::move(token));
}

} // namespace VNT::Cancellation::Impl
