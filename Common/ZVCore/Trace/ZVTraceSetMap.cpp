/*
 * Writes a map of string sets through an existing scope tracer, one record for each key and value
 * pair, using the local helper below for every line.
 */
#include "ZVTraceSetMap.h"

#include "ZVTraceFunction.h"

namespace {

// Each call makes one complete record: it marks the function, streams the text only while tracing,
// then logs.
void record(ZVTraceFunction& tracer, std::wstring const& text)
{
    tracer.funcname();
    if (tracer.isTracing())
        tracer << text;
    tracer.log();
}

} // namespace

void zvTraceWStrWStrSetMap(ZVTraceFunction& tracer, std::map<std::wstring, std::set<std::wstring>> const& map,
                           std::wstring const& heading, std::wstring const& keyLabel, std::wstring const& valueLabel)
{
    if (!heading.empty())
        record(tracer, heading);
    // Map and set are both ordered, so lines come out sorted. With labels key and value, {"a":
    // {"x", "y"}} gives key='a' value='x'. then key='a' value='y'. A key with an empty set writes
    // nothing.
    for (auto const& [key, values] : map)
        for (std::wstring const& value : values)
            record(tracer, std::wstring(keyLabel)
                               .append(L"='")
                               .append(key)
                               .append(L"' ")
                               .append(valueLabel)
                               .append(L"='")
                               .append(value)
                               .append(L"'."));
}
