#pragma once
// What the setup helper does for each checked request, as root: the queue
// tool's add or delete, a rewrite of the shared preferences (the keys the
// request names, over what root's own file said: a file that root alone
// may not have written gives none of its root-only keys, then the running
// shared-engine service asked to reload them), the accounting
// server's certificate fingerprint, the product folder.
#include "ZVSetupRequest.h"

#include <string>

// 0 when the step was done; otherwise the helper's exit status of the
// cause (ZVSetupHelperClient.h), with text saying why.
int zvCarryOutSetupRequest(ZVSetupRequest const& request, std::string& text);
// The exit status of a failed step by the errno it left: no space, a file
// system that refuses root, else otherwise (the step's own cause).
int zvSetupFailureStatus(int error, int otherwise);
