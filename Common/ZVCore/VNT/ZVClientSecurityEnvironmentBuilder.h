#pragma once
// Collects an application's security settings and wires both transports
// together: the legacy pooled client (its pool's cleanup thread starts in
// Build), and, when the modern transport is allowed, the security framework
// client library, its service gateways and the per-connection selector.
// The builder is a plain value; each Build makes a new environment.
#include "ZVClientSecurityEnvironment.h"
#include "ZVKumiroConnectionParameters.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZVClientSecurityEnvironmentBuilder
{
public:
    using ServiceNameDerivation = std::function<std::string(ZVKumiroConnectionParametersIf const&)>;

    static constexpr unsigned long kPoolIdleSeconds = 300;
    static constexpr unsigned long kPoolWakeSeconds = 300;

    explicit ZVClientSecurityEnvironmentBuilder(std::string const& clientName);

    // Empty keeps the library's default cache folder.
    ZVClientSecurityEnvironmentBuilder& setCacheFolder(std::string const& folder);
    ZVClientSecurityEnvironmentBuilder& setEnableLowLevelCommunicationsSuccessTracing(bool enable);
    ZVClientSecurityEnvironmentBuilder& setServiceNameDerivationFunction(ServiceNameDerivation derivation);
    ZVClientSecurityEnvironmentBuilder& setAllowLegacyClient(bool allow);
    ZVClientSecurityEnvironmentBuilder& setAllowModernClient(bool allow);

    // std::runtime_error when neither transport is allowed (nothing is
    // started then); the client library's own exceptions pass through when
    // its configuration cannot be read.
    std::shared_ptr<ZVClientSecurityEnvironmentIf> Build() const;

    // When the client is enrolled but this process may not read its
    // credentials: the groups whose members may (the enrolment's -groups;
    // empty when it names none). Nothing when the credentials are missing
    // or readable.
    std::optional<std::vector<std::string>> GroupsOfAnUnreadableEnrolment() const;

private:
    std::string m_clientName;
    std::string m_cacheFolder;
    bool m_lowLevelSuccessTracing = false;
    ServiceNameDerivation m_serviceNameDerivation;
    bool m_allowLegacyClient = true;
    bool m_allowModernClient = true;
};
