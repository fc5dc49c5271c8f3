/*
 * An inclusive range check: 200 and 299 succeed, while 199 and 300 fail.
 */
#include "ZVHttpStatus.h"

bool zvHttpStatusIsSuccess(long status)
{
    return status >= 200 && status <= 299;
}
