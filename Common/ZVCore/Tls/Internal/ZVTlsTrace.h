#pragma once
// The verbose lines of the TLS session and filter.
#include "ZVTraceIf.h"

#include <type_traits>

// A line of the verbose switch, built only when it is written: the session
// and the filter run this for every record. text is a wide text or a
// function giving one.
template <typename Text>
void zvTlsTraceLine(bool enabled, Text text)
{
    zvTraceIf(enabled, eZVSeverityDetail, [&](ZVTrace& record) {
        if constexpr (std::is_invocable_v<Text>)
            record << text();
        else
            record << text;
    });
}
