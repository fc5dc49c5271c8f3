#pragma once
// The request-client factory of the message layer: for every server call it
// asks the selector which transport serves the connection and makes a
// client of that transport, wrapped for the kind of request the caller
// makes. A client factory may be empty when the selector never picks it.
// Selection errors (discovery failures) are thrown out of every maker.
// Any thread.
#include "ZVKumiroClientSelector.h"
#include "ZVKumiroInterfaces.h"
#include "ZVKumiroSyncHttpClientIf.h"

#include <memory>

class ZVKumiroClientFactory final : public ZVKumiroClientFactoryIf
{
public:
    ZVKumiroClientFactory(std::shared_ptr<ZVKumiroClientSelectorIf> selector,
                          std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> legacyFactory,
                          std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> gatewayFactory);

    ZVKumiroClientIf* makeKumiroClient(ZVKumiroConnectionParametersIf const& settings) override;
    ZVKumiroSyncGetToMemoryIf* makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings) override;
    ZVKumiroSyncGetFileIf* makeFileGetter(ZVKumiroConnectionParametersIf const& settings) override;
    // std::logic_error when the selector picks a transport this factory was
    // built without.
    std::unique_ptr<ZVKumiroSyncHttpClientIf> makeHttpClient(ZVKumiroConnectionParametersIf const& settings) override;

private:
    std::shared_ptr<ZVKumiroClientSelectorIf> m_selector;
    std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> m_legacyFactory;
    std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> m_gatewayFactory;
};
