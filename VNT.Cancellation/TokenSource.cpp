#include "TokenSource.h"

#include "LinkedTokenState.h"
#include "TokenStateTimeout.h"

namespace VNT::Cancellation {

TokenSource::TokenSource() : state_(makeState()) {}

TokenSource::TokenSource(std::chrono::microseconds timeout)
    : state_(std::make_shared<Impl::TokenStateTimeout>(timeout))
{
}

TokenSource::TokenSource(std::shared_ptr<Impl::TokenState> state) : state_(std::move(state))
{
    if (!state_) {
        state_ = makeState();
    }
}

void TokenSource::cancel() const
{
    state_->cancel();
}

Token TokenSource::getToken() const
{
    return Token(state_);
}

TokenSource TokenSource::createLinkedTokenSource(Token first, Token second)
{
    std::shared_ptr<Impl::LinkedTokenState> linked = makeLinkedTokenState();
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

void TokenSource::appendTokenState(std::shared_ptr<Impl::LinkedTokenState> linked,
                                   std::shared_ptr<Impl::TokenState> state)
{
    linked->appendTokenState(Token(std::move(state)));
}

TokenSource TokenSource::makeSource(std::shared_ptr<Impl::LinkedTokenState> linked)
{
    return TokenSource(std::shared_ptr<Impl::TokenState>(std::move(linked)));
}

} // namespace VNT::Cancellation
