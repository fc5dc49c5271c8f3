#pragma once
// The keys files the package ships (packaging/ZVProtocolKeys.cfg, 0644, and
// packaging/ZVSharedEngineKeys.cfg, 0600), read from the source tree: no
// program holds a key of its own, so a test that needs keys takes these.
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zvtest {

// Shared-engine keys of a site's own, set apart from the protocol keys
// that every user may read, as the README asks an administrator to set them.
inline constexpr char kSiteEngineKeys[] = "ParameterKey = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
                                          "SystemPassPhrase = site.relay-9Qx\n";

// The shipped file of that name ("ZVProtocolKeys.cfg", "ZVSharedEngineKeys.cfg").
std::string shippedKeysFile(std::string const& name);
// Both files copied into the product tree under root, with the modes the
// package gives them, as an install leaves them; siteEngineKeys, when
// given, replaces the shared-engine file's text, as a site sets its own.
void installShippedKeys(std::string const& root, std::string const& siteEngineKeys = "");
// The process's keys, read once, are the shipped ones: both files are
// installed (installShippedKeys) under a temporary root that ZV_ROOT names
// while they are read. ZV_ROOT is as it was afterwards. Call before
// anything else reads keys.
void useShippedKeys(std::string const& siteEngineKeys = "");

// What root does in each job with the keys files under the product root
// (ZV_ROOT): reads them as a backend does, judges them and keeps the
// set-up utility's notice to match (zvKeepSharedEngineKeysNotice); the
// warning line, "" for the site's own keys.
std::string keepSharedEngineKeysNotice();

// useShippedKeys before the first test of a suite that registers it:
//   auto* const keys = ::testing::AddGlobalTestEnvironment(new zvtest::ShippedKeysEnvironment);
class ShippedKeysEnvironment : public ::testing::Environment
{
public:
    explicit ShippedKeysEnvironment(std::string siteEngineKeys = "") : m_siteEngineKeys(std::move(siteEngineKeys)) {}
    void SetUp() override { useShippedKeys(m_siteEngineKeys); }

private:
    std::string m_siteEngineKeys;
};

} // namespace zvtest
