/*
 * Returns the text of the ZV_BUILT_IN_ROOT macro, set when this file is built.
 */
#include "ZVBuiltInRoot.h"

char const* zvBuiltInRoot()
{
    return ZV_BUILT_IN_ROOT;
}
