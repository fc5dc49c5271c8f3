#include "ZVPipe_PeerCheck.h"

#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

#include <cstdio>
#include <pwd.h>
#include <string>
#include <vector>

namespace {

ZVPipe_ListenerOwnerLookup gListenerOwnerLookup = zvPipeFindListenerOwner;

bool findUserId(std::string const& name, uid_t& uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    uid = found->pw_uid;
    return true;
}

// Names that do not resolve are left out: an account made later counts
// from the next job on.
bool isServiceAccount(uid_t owner)
{
    if (owner == 0)
        return true;
    for (std::string const& name : ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts()) {
        uid_t uid = 0;
        if (findUserId(name, uid) && uid == owner)
            return true;
    }
    return false;
}

} // namespace

void zvPipeSetListenerOwnerLookup(ZVPipe_ListenerOwnerLookup lookup)
{
    gListenerOwnerLookup = lookup != nullptr ? lookup : zvPipeFindListenerOwner;
}

bool zvPipeControllerOwnedBy(unsigned port, CFStringRef userName)
{
    bool owned = false;
    zvCFunctionTracer tracer("zvPipeControllerOwnedBy", &owned, zvCFunctionTracer::eZVRetBool);
    std::string name;
    uid_t expected = 0;
    if (!zvGetUTF8String(userName, name) || name.empty() || !findUserId(name, expected)) {
        tracer.Trace("No local user of this name:", name, true);
        return owned;
    }
    uid_t owner = 0;
    if (!gListenerOwnerLookup(port, owner)) {
        tracer.Trace("Can't find the owner of the listener on port", port, true);
        return owned;
    }
    owned = owner == expected;
    if (!owned)
        tracer.TracePrintf("Listener on port %u belongs to uid %u, the job's user is uid %u.", port,
                           static_cast<unsigned>(owner), static_cast<unsigned>(expected));
    return owned;
}

// Traced only when refused: the relay is asked before every request.
ZVLocalServiceVerdict zvPipeCheckLocalService(unsigned port)
{
    ZVLocalServiceVerdict verdict;
    uid_t owner = 0;
    char line[256];
    if (!gListenerOwnerLookup(port, owner)) {
        std::snprintf(line, sizeof line, "No single owner listens on 127.0.0.1:%u.", port);
    } else if (isServiceAccount(owner)) {
        verdict.trusted = true;
        return verdict;
    } else {
        std::snprintf(line, sizeof line,
                      "The local service on 127.0.0.1:%u belongs to uid %u, neither root nor a service account of "
                      "the shared preferences; nothing was sent to it",
                      port, static_cast<unsigned>(owner));
        verdict.refusal = line;
    }
    zvCFunctionTracer tracer("zvPipeCheckLocalService", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace(line, true);
    return verdict;
}
