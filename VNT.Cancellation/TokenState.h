#pragma once
// The shared state behind a source and its tokens. The flag is atomic; every
// other field is written only while the state is built, before any token of
// it is handed out, so polling needs no lock.

#include <atomic>

namespace VNT::Cancellation::Impl {

// Root of this library's interfaces; deliberately not shared with the other libraries.
class Interface
{
public:
    virtual ~Interface() = default;
};

class TokenState : public Interface
{
public:
    virtual bool isCancelled() const = 0;
    virtual void cancel() = 0;
    virtual void throwAppropriateExceptionIfCancelled() const = 0;
};

// Ends only by cancel(); the flag is never cleared again.
class TokenStateBool : public TokenState
{
public:
    bool isCancelled() const override;
    void cancel() override;
    void throwAppropriateExceptionIfCancelled() const override;

private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace VNT::Cancellation::Impl
