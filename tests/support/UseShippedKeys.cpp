// Added to a suite's sources: its process's keys are the shipped ones
// (ShippedKeys.h), read before its first test.
#include "ShippedKeys.h"

namespace zvtest {
namespace {

[[maybe_unused]] ::testing::Environment* const shippedKeys =
    ::testing::AddGlobalTestEnvironment(new ShippedKeysEnvironment);

} // namespace
} // namespace zvtest
