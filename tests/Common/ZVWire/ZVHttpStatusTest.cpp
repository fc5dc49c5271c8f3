/*
 * Checks zvHttpStatusIsSuccess against a table: only 200 through 299 succeed, while the edges 199
 * and 300, zero, negatives, 2000 and LONG_MIN do not.
 */
#include "ZVHttpStatus.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ZVHttpStatus, OnlyTheTwoHundredsSucceed)
{
    struct Case
    {
        long status;
        bool success;
    };
    Case const cases[] = {
        {.status = 200, .success = true},       {.status = 204, .success = true},  {.status = 299, .success = true},
        {.status = 199, .success = false},      {.status = 100, .success = false}, {.status = 300, .success = false},
        {.status = 304, .success = false},      {.status = 404, .success = false}, {.status = 500, .success = false},
        {.status = 0, .success = false},        {.status = -1, .success = false},  {.status = 2000, .success = false},
        {.status = LONG_MIN, .success = false},
    };
    // Each failure names its status so the failing row can be told apart.
    for (Case const& c : cases)
        EXPECT_EQ(zvHttpStatusIsSuccess(c.status), c.success) << c.status;
}
