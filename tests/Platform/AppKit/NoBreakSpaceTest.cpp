#include "ZVNoBreakSpace.h"

#include <gtest/gtest.h>

#include <string>

// A no-break space that French typography sets beside a mark stays what it
// is; one that joins a command's words becomes a plain space, also where
// the next word starts or ends with a mark (an IPv6 address, a port).
TEST(ZVNoBreakSpace, OnlyTheSpacesThatSetOffAMarkStay)
{
    struct Case
    {
        std::string text;
        std::string plain;
    } const cases[] = {
        {"Exécutez\u00a0: lp", "Exécutez\u00a0: lp"},
        {"Vraiment\u00a0?! Oui", "Vraiment\u00a0?! Oui"},
        {"le nom «\u00a0x\u00a0»", "le nom «\u00a0x\u00a0»"},
        {"fin\u00a0;", "fin\u00a0;"},
        {"--accept-accounting-certificate\u00a0::1\u00a0--fingerprint",
         "--accept-accounting-certificate ::1 --fingerprint"},
        {"--accept-accounting-certificate\u00a0fe80::\u00a0--fingerprint",
         "--accept-accounting-certificate fe80:: --fingerprint"},
        {"lp\u00a0-i\u00a07\u00a0-H\u00a0resume", "lp -i 7 -H resume"},
        {"printf\u00a0:x", "printf :x"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(zvWithPlainJoins(c.text), c.plain) << c.text;
}
