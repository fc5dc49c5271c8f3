#pragma once
// An application on the headless back end for one test, with a scripted
// user when the test gives a script.
#include "AppKit.h"
#include "ZVHeadlessBackend.h"

#include <chrono>
#include <memory>
#include <string>

namespace zvtest {

struct HeadlessApp
{
    explicit HeadlessApp(std::string script = {}, std::chrono::milliseconds idleLimit = std::chrono::milliseconds(0))
    {
        auto backend = std::make_unique<ZVHeadlessBackend>(ZVHeadlessOptions{std::move(script), idleLimit});
        user = backend.get();
        app = std::make_unique<NSApplication>(std::move(backend));
    }

    ZVHeadlessBackend* user;
    std::unique_ptr<NSApplication> app;
};

} // namespace zvtest
