#pragma once
// Errors handed out through CFErrorRef* arguments: OSStatus-domain errors
// with a description that never holds key or data bytes.
#include "CFError.h"
#include "SecBase.h"

// Sets *error (when error is not null) to a new error the caller releases.
void zvSecSetError(CFErrorRef* error, OSStatus status, char const* description);
