#include "ZVUUID.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <uuid/uuid.h>

int zvGetUUID(std::wstring& out)
{
    uuid_t uuid;
    uuid_generate(uuid);
    // libuuid's plain form is lower case here; the programs and their
    // servers expect the upper-case text.
    char text[37];
    uuid_unparse_upper(uuid, text);
    out = A2Wstring(text);
    return eRC_Success;
}
