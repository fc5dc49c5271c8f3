#pragma once
// A request-client factory for tests of the server calls: every memory
// getter it makes is the Kumiro request client over a connection of its
// own, made from the settings it is given (after the test's adjustment,
// such as a peer's free port); the other kinds of client are not made
// here and throw std::runtime_error.
#include "ZVKumiroInterfaces.h"

#include <functional>
#include <memory>
#include <utility>

namespace zvtest {

class ZVTestKumiroClientFactory final : public ZVKumiroClientFactoryIf
{
public:
    using Rewrite = std::function<ZVKumiroConnectionParameters(ZVKumiroConnectionParametersIf const&)>;

    explicit ZVTestKumiroClientFactory(Rewrite rewrite = {}) : m_rewrite(std::move(rewrite)) {}

    ZVKumiroClientIf* makeKumiroClient(ZVKumiroConnectionParametersIf const& settings) override;
    ZVKumiroSyncGetToMemoryIf* makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings) override;
    ZVKumiroSyncGetFileIf* makeFileGetter(ZVKumiroConnectionParametersIf const& settings) override;
    std::unique_ptr<ZVKumiroSyncHttpClientIf> makeHttpClient(ZVKumiroConnectionParametersIf const& settings) override;

    // How many memory getters were made.
    int made = 0;

private:
    Rewrite m_rewrite;
};

} // namespace zvtest
