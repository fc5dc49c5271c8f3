/*
 * Builds the state a source holds and shares it with each token it hands out; a linked source is
 * assembled by the static helpers before it is returned, so no token exists while links are added.
 */
#include "TokenSource.h"

#include "LinkedTokenState.h"
#include "TokenStateTimeout.h"

namespace VNT::Cancellation {

TokenSource::TokenSource() : m_state(makeState()) {}

TokenSource::TokenSource(std::chrono::microseconds timeout)
    : m_state(std::make_shared<Impl::TokenStateTimeout>(timeout))
{
}

// A null state is replaced by a plain flag, which keeps the rule that a source always has a state
// and lets cancel() dereference it unchecked.
TokenSource::TokenSource(std::shared_ptr<Impl::TokenState> state) : m_state(std::move(state))
{
    if (!m_state) {
        m_state = makeState();
    }
}

void TokenSource::cancel() const
{
    m_state->cancel();
}

Token TokenSource::getToken() const
{
    return Token(m_state);
}

TokenSource TokenSource::createLinkedTokenSource(Token const& first, Token const& second)
{
    std::shared_ptr<Impl::LinkedTokenState> linked = makeLinkedTokenState();
    // A none() token has a null state and is linked as an empty Token, which never cancels the
    // linked source.
    appendTokenState(linked, first.getState());
    appendTokenState(linked, second.getState());
    return makeSource(linked);
}

std::shared_ptr<Impl::TokenState> TokenSource::makeState()
{
    return std::make_shared<Impl::TokenStateBool>();
}

std::shared_ptr<Impl::LinkedTokenState> TokenSource::makeLinkedTokenState()
{
    return std::make_shared<Impl::LinkedTokenState>();
}

void TokenSource::appendTokenState(std::shared_ptr<Impl::LinkedTokenState> const& linked,
                                   std::shared_ptr<Impl::TokenState> state)
{
    linked->appendTokenState(Token(std::move(state)));
}

TokenSource TokenSource::makeSource(std::shared_ptr<Impl::LinkedTokenState> linked)
{
    return TokenSource(std::shared_ptr<Impl::TokenState>(std::move(linked)));
}

} // namespace VNT::Cancellation
