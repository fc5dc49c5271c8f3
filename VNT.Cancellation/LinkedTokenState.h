#pragma once
// A state that ends by its own cancel() or as soon as any linked token ends.
// Cancelling it does not reach the linked tokens. Tokens are appended only
// while the state is built, before any token of it is handed out.

#include "Token.h"
#include "TokenState.h"

#include <vector>

namespace VNT::Cancellation::Impl {

class LinkedTokenState : public TokenStateBool
{
public:
    bool isCancelled() const override;
    // Its own flag first, then the linked tokens in order: the first ended one decides the exception.
    void throwAppropriateExceptionIfCancelled() const override;

    bool linkedTokenIsCancelled() const;
    void appendTokenState(Token token);

private:
    std::vector<Token> m_linked;
};

} // namespace VNT::Cancellation::Impl
