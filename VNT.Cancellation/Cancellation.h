#pragma once
// Everything a caller needs to cancel blocking work or bound it in time.

#include "CancellationExceptions.h"
#include "Token.h"
#include "TokenSource.h"
