#pragma once
// The CFNetwork stand-in: socket stream pairs and HTTP messages.
#include "CFHTTPMessage.h"
#include "CFStream.h"
