#pragma once
// The cancelling side: held by whoever may cancel, hands out any number of
// tokens that share its state. Always has a state. A time-out source's
// deadline is measured on the monotonic clock from the moment it is built.

#include "Token.h"

#include <chrono>
#include <memory>

namespace VNT::Cancellation {

namespace Impl {
class LinkedTokenState;
}

class TokenSource
{
public:
    TokenSource();
    explicit TokenSource(std::chrono::microseconds timeout);
    explicit TokenSource(std::shared_ptr<Impl::TokenState> state);

    void cancel() const;
    Token getToken() const;

    // Ends when its own cancel() is called or when either token ends.
    static TokenSource createLinkedTokenSource(Token const& first, Token const& second);

    static std::shared_ptr<Impl::TokenState> makeState();
    static std::shared_ptr<Impl::LinkedTokenState> makeLinkedTokenState();
    static void appendTokenState(std::shared_ptr<Impl::LinkedTokenState> const& linked,
                                 std::shared_ptr<Impl::TokenState> state);
    static TokenSource makeSource(std::shared_ptr<Impl::LinkedTokenState> linked);

private:
    std::shared_ptr<Impl::TokenState> m_state;
};

} // namespace VNT::Cancellation
