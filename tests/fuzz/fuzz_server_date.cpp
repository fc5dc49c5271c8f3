// The service's Date header as it might arrive. A date that reads moves the
// clock offset to a time between 1970 and the end of year 9999 (day and
// second overflows roll into the next month or minute); any other text
// leaves the offset as it was.
#include "ZVProtocol_Transport.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr long kUnread = LONG_MIN;
// 10000-01-01 00:00:00 GMT, which 31 December 9999 23:59:60 rolls into.
constexpr long kLatest = 253402300800;
// The clock may tick between the reading and the check.
constexpr long kClockSlack = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const date(reinterpret_cast<char const*>(data), size);
    ZVProtocol_Transport::kTimeDelta = kUnread;
    ZVProtocol_Transport::ProcessServerDateDelta(date.c_str());
    long const delta = ZVProtocol_Transport::kTimeDelta;
    if (delta == kUnread)
        return 0;
    long const serverTime = delta + static_cast<long>(std::time(nullptr));
    if (serverTime < 0 || serverTime > kLatest + kClockSlack)
        std::abort();
    return 0;
}
