/*
 * A token is only a shared pointer to its state; each query forwards to it, and a token without a
 * state is never cancelled and never throws.
 */
#include "Token.h"

#include "TokenState.h"

namespace VNT::Cancellation {

Token::Token(std::shared_ptr<Impl::TokenState> state) : m_state(std::move(state)) {}

Token Token::none()
{
    return Token();
}

bool Token::isCancellable() const
{
    return m_state != nullptr;
}

bool Token::isCancelled() const
{
    return m_state && m_state->isCancelled();
}

void Token::throwExceptionIfCancelled() const
{
    if (m_state) {
        m_state->throwAppropriateExceptionIfCancelled();
    }
}

std::shared_ptr<Impl::TokenState> Token::getState() const
{
    return m_state;
}

} // namespace VNT::Cancellation
