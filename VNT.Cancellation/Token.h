#pragma once
// A cancellation token: a cheap value whose copies share one state with the
// source that made it. The empty token (none()) is never cancelled.
// Safe to poll from any thread while another thread cancels the source.

#include <memory>

namespace VNT::Cancellation {

namespace Impl {
class TokenState;
}

class Token
{
public:
    Token() = default;
    explicit Token(std::shared_ptr<Impl::TokenState> state);

    static Token none();

    bool isCancellable() const;
    bool isCancelled() const;
    // Throws OperationCancelledException, or TimeoutException when a deadline ended it.
    void throwExceptionIfCancelled() const;
    std::shared_ptr<Impl::TokenState> getState() const;

private:
    std::shared_ptr<Impl::TokenState> m_state;
};

} // namespace VNT::Cancellation
