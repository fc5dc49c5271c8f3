#pragma once
// The answer headers a request client keeps after a request: one value per
// name, names compared without case as HTTP wants (a later value replaces an
// earlier one), handed out in that order. One thread at a time.
#include "ZVWireText.h"

#include <functional>
#include <map>
#include <string>

struct CaseInsensitiveCompare
{
    bool operator()(std::string const& a, std::string const& b) const { return zvCompareFieldNames(a, b) < 0; }
};

class ZVResponseHeaders
{
public:
    void Set(std::string const& name, std::string const& value) { m_fields[name] = value; }
    void Clear() { m_fields.clear(); }

    // False, with value cleared, when absent.
    bool Get(std::string const& name, std::string& value) const
    {
        auto const found = m_fields.find(name);
        value = found == m_fields.end() ? std::string() : found->second;
        return found != m_fields.end();
    }

    void ForEach(std::function<void(char const*, char const*)> const& callback) const
    {
        for (auto const& [name, value] : m_fields)
            callback(name.c_str(), value.c_str());
    }

private:
    std::map<std::string, std::string, CaseInsensitiveCompare> m_fields;
};
