#pragma once
// Everything a library object needs to log through an injected logger.

#include "ILogger.h"
#include "LogMessage.h"
#include "TraceEnterExit.h"
