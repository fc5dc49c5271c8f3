#include "Token.h"

#include "TokenState.h"

namespace VNT::Cancellation {

Token::Token(std::shared_ptr<Impl::TokenState> state) : state_(std::move(state)) {}

Token Token::none()
{
    return Token();
}

bool Token::isCancellable() const
{
    return state_ != nullptr;
}

bool Token::isCancelled() const
{
    return state_ && state_->isCancelled();
}

void Token::throwExceptionIfCancelled() const
{
    if (state_) {
        state_->throwAppropriateExceptionIfCancelled();
    }
}

std::shared_ptr<Impl::TokenState> Token::getState() const
{
    return state_;
}

} // namespace VNT::Cancellation
