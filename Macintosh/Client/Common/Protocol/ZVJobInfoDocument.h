#pragma once
// The job-information document: the login controller's combined job
// information for a job as one line of XML, "<jobinfo>" holding one element
// per entry (texts escaped, dictionaries nested, arrays as a key pair
// followed by "item0", "item1"...), without declaration or line end. The
// send backend hands it to the routing server; the capture backend to the
// local routing daemon, so it sits below both. Re-entrant.
#include "CoreFoundation.h"

// A new string (the caller releases it); null for a null dictionary.
CFStringRef zvCopyJobInfoDocument(CFDictionaryRef combinedJobInfo);
