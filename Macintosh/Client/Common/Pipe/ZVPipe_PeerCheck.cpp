#include "ZVPipe_PeerCheck.h"

#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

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
