#pragma once
// A product root (ZV_ROOT) shared by every test of a suite. The process's
// preferences object reads its file once, from under the root it first
// saw, so a suite that reads preferences keeps one root from its first
// test to its last: set() in SetUpTestSuite, reset() in TearDownTestSuite.
#include "ScopedEnv.h"
#include "TempDir.h"

#include <optional>

namespace zvtest {

class SuiteRoot
{
public:
    void set()
    {
        m_root.emplace();
        m_env.emplace("ZV_ROOT", m_root->path().c_str());
    }
    void reset()
    {
        m_env.reset();
        m_root.reset();
    }
    TempDir const* operator->() const { return &*m_root; }

private:
    std::optional<TempDir> m_root;
    std::optional<ScopedEnv> m_env;
};

} // namespace zvtest
