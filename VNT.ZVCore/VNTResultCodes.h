#pragma once
// Result codes of the second-revision transport. They are the core's numbers
// (ZVResultCodes.h), so a code passes between the two revisions unchanged.
#include "ZVResultCodes.h"

namespace VNTZVCore {

using ::eRC_ConnectionFailed;
using ::eRC_Fail;
using ::eRC_HttpStatusNotOK;
using ::eRC_InvalidArgument;
using ::eRC_IO_HandleAlreadyRegistered;
using ::eRC_IO_HandleNotRegistered;
using ::eRC_IO_ReadAlreadyInProgress;
using ::eRC_IO_WriteAlreadyInProgress;
using ::eRC_MalformedRequestHeader;
using ::eRC_MalformedResponseHeader;
using ::eRC_NotInitialized;
using ::eRC_OutOfMemory;
using ::eRC_ResolveFailed;
using ::eRC_Success;
using ::eRC_Timeout;

} // namespace VNTZVCore
