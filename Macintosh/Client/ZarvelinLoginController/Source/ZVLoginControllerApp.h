#pragma once
// The login controller's application object, as far as it owns the client
// security environment: the environment is built once at start-up (and
// again by a job's set-up while it is still empty), and its request-client
// factory is installed in the message layer, which every server call of
// the controller goes through. Until a build succeeds every server call
// fails with the message layer's result for a missing request client.
//
// The per-user cache folder of the security framework client is
// "/Library/Application Support/Zarvelin/cache/logincontroller/<user>"
// (under ZV_ROOT): made 0700 when missing, and used only when it is a real
// folder of this user with mode 0700 (never through a link).
//
// Start-up and a job's set-up never overlap, so the environment member has
// no lock; the factory of the message layer is swapped atomically.
#include "ZVClientSecurityEnvironment.h"

#include <memory>
#include <string>

class ZVLoginControllerApp
{
public:
    static constexpr char const* kClientName = "zvprintclient";
    static constexpr char const* kCacheFolderParent = "/Library/Application Support/Zarvelin/cache/logincontroller";

    ZVLoginControllerApp() = default;
    virtual ~ZVLoginControllerApp() = default;
    ZVLoginControllerApp(ZVLoginControllerApp const&) = delete;
    ZVLoginControllerApp& operator=(ZVLoginControllerApp const&) = delete;

    // Builds a new environment and installs its factory; a failure is
    // traced (severity 7) and leaves the environment and the factory as
    // they were. Throws nothing.
    void CreateSecurityFrameworkEnvironment();
    // The cache folder's path, made when missing. Throws std::runtime_error
    // without a user name, when the folder cannot be made, or when it is
    // not a private folder of this user.
    std::string AssertCacheFolder();

    // Empty until a build succeeded.
    std::shared_ptr<ZVClientSecurityEnvironmentIf> GetClientSecurityEnvironment() const
    {
        return m_clientSecurityEnvironment;
    }

private:
    std::shared_ptr<ZVClientSecurityEnvironmentIf> m_clientSecurityEnvironment;
};
