#pragma once
// Asks a product server, over the legacy transport and without logon, for
// the discovery id of the service it runs. The answer is trusted only as a
// short printable text: a longer or binary answer, or any failure, gives
// an empty id. Each call makes its own client; any thread.
#include "ZVKumiroSyncHttpClientIf.h"

#include <memory>
#include <string>

class ServiceIdResolver
{
public:
    static constexpr unsigned long kMaxIdBytes = 1024;
    static constexpr unsigned long kTimeoutSeconds = 15;

    explicit ServiceIdResolver(std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> legacyFactory);

    // Empty when there is no id.
    std::string operator()(ZVKumiroConnectionParametersIf const& settings) const;

private:
    std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> m_legacyFactory;
};
