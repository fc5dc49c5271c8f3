#pragma once
// An application on the headless back end with a scripted user, for the
// window tests. The test's thread is the main thread. A script that stalls
// ends the application after idleLimit instead of hanging the test.
#include "AppKit.h"
#include "ZVHeadlessBackend.h"

#include <rapidjson/document.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

class HeadlessApp
{
public:
    explicit HeadlessApp(std::string script, std::chrono::milliseconds idleLimit = std::chrono::milliseconds(3000))
    {
        auto backend = std::make_unique<ZVHeadlessBackend>(ZVHeadlessOptions{std::move(script), idleLimit});
        m_backend = backend.get();
        m_app = std::make_unique<NSApplication>(std::move(backend));
    }

    NSApplication& app() { return *m_app; }
    ZVHeadlessBackend& backend() { return *m_backend; }

private:
    ZVHeadlessBackend* m_backend;
    std::unique_ptr<NSApplication> m_app;
};

// The informative texts of the alerts on screen, oldest first (main thread).
inline std::vector<std::string> alertsOnScreen()
{
    std::vector<std::string> texts;
    for (NSWindow* window : NSApp->windows())
        if (window->isVisible() && window->identifier() == "NSAlert")
            texts.push_back(static_cast<NSTextField*>(window->zvFindView("informative"))->stringValue());
    return texts;
}

inline std::string readFile(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A dump written by the script's "dump" step: an array of windows.
inline rapidjson::Document readDump(std::string const& path)
{
    rapidjson::Document dump;
    dump.Parse(readFile(path).c_str());
    return dump;
}

// The first view (depth first) of the windows whose key is value.
inline rapidjson::Value const* findInDump(rapidjson::Value const& node, char const* key, std::string const& value)
{
    if (node.IsObject()) {
        if (node.HasMember(key) && node[key].IsString() && value == node[key].GetString()) {
            return &node;
        }
        for (auto const& member : node.GetObject()) {
            if (auto const* found = findInDump(member.value, key, value)) {
                return found;
            }
        }
    } else if (node.IsArray()) {
        for (auto const& item : node.GetArray()) {
            if (auto const* found = findInDump(item, key, value)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace zvtest
