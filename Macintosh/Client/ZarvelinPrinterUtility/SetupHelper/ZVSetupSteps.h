#pragma once
// What the setup helper does for each checked request, as root: the queue
// tool's add or delete, a rewrite of the shared preferences (the keys the
// request names, over what root's own file said: a file that root alone
// may not have written gives none of its root-only keys, then the running
// shared-engine service asked to reload them), the accounting
// server's certificate fingerprint, the product folder; and, for the
// package's postinst, a look at the shared-engine keys that keeps the
// set-up utility's notice of them (ZVSharedEngineKeysNotice.h), its text
// the warning when they are keys every local user can know.
#include "ZVSetupRequest.h"

#include <string>

// 0 when the step was done; otherwise the helper's exit status of the
// cause (ZVSetupHelperClient.h), with text saying why.
int zvCarryOutSetupRequest(ZVSetupRequest const& request, std::string& text);
// The exit status of a failed step by the errno it left: no space, a file
// system that refuses root, else otherwise (the step's own cause).
int zvSetupFailureStatus(int error, int otherwise);
