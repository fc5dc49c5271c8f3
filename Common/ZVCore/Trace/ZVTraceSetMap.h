#pragma once
#include <map>
#include <set>
#include <string>

class ZVTraceFunction;

// Through the tracer: the heading (when not empty) as one record, then one
// record per key and value, in order:
// <keyLabel>='<key>' <valueLabel>='<value>'.
void zvTraceWStrWStrSetMap(ZVTraceFunction& tracer, std::map<std::wstring, std::set<std::wstring>> const& map,
                           std::wstring const& heading, std::wstring const& keyLabel, std::wstring const& valueLabel);
