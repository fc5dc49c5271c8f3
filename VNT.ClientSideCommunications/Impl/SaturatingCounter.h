#pragma once
// Counters that grow with traffic stop at their largest value instead of
// wrapping round to a negative count.
#include <limits>

namespace VNT::ClientCommunications {

inline int saturatingIncrement(int count)
{
    return count == std::numeric_limits<int>::max() ? count : count + 1;
}

} // namespace VNT::ClientCommunications
