#pragma once
// Passes an answer's body on to the processor it wraps until the body grows
// past the limit; from then on it drops the rest and cancels its token, which
// the HTTP client waits on, so a hostile or broken server costs neither the
// memory nor the time of the whole transfer. Borrowed processor; one call.
#include "Cancellation.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <cstddef>
#include <functional>

namespace VNT::ClientCommunications {

class CappedBodyProcessor : public VNTZVCore::ZVSyncDataWriterIf
{
public:
    // counted, asked as each body starts: whether that body is held in
    // memory and so counts against the limit; without it every body does.
    CappedBodyProcessor(VNTZVCore::ZVSyncDataWriterIf& processor, std::size_t limit,
                        VNT::Cancellation::Token const& callerToken, std::function<bool()> counted = {});

    void StartData() override;
    void WriteData(unsigned char const* data, unsigned long length) override;
    void EndData() override;

    // The token given to the client: cancelled with the caller's or when the
    // body outgrows the limit.
    VNT::Cancellation::Token token() const;
    bool outgrewLimit() const { return m_outgrown; }
    std::size_t limit() const { return m_limit; }

private:
    VNTZVCore::ZVSyncDataWriterIf& m_processor;
    std::size_t m_limit;
    std::function<bool()> m_counted;
    bool m_counting = true;
    std::size_t m_received = 0;
    bool m_outgrown = false;
    VNT::Cancellation::TokenSource m_stop;
};

} // namespace VNT::ClientCommunications
