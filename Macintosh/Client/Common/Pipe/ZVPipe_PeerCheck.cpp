/*
 * Tells who holds loopback sockets through look-ups that tests can replace, and hands the loopback
 * guard its check for local services. zvPipeListenerOwnedBy and zvPipeServerHeldBy compare the
 * owner that the look-up in force reports with the job's uid, and trace when they differ or when
 * no owner is found. zvPipeGuardLocalService gives localServiceHolderTrusted to the guard, which
 * then accepts a connection only when root or an account listed in the shared preferences holds
 * it. The setters swap the look-ups, and null restores the system's.
 */
#include "ZVPipe_PeerCheck.h"

#include "ZVLoopbackGuard.h"
#include "ZVPipe_PortHolders.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// The look-ups in force, read by every check below. They start as the system's, and only the
// setters change them.
ZVPipe_ListenerOwnerLookup gListenerOwnerLookup = zvPipeFindListenerOwner;
ZVPipe_ServerOwnerLookup gServerOwnerLookup = zvPipeFindServerOwner;

bool findUserId(std::string const& name, uid_t& uid)
{
    passwd entry{};
    passwd* found = nullptr;
    // A 16384-byte buffer holds the entry's strings. An error, an unknown name or an entry too
    // long for the buffer all give false.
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
    // Root counts as a service account without being listed.
    if (owner == 0)
        return true;
    // Each call reads the preferences and resolves every name again. The first name whose uid
    // matches ends the search.
    for (std::string const& name : ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts()) {
        uid_t uid = 0;
        if (findUserId(name, uid) && uid == owner)
            return true;
    }
    return false;
}

std::string serverAddress(sockaddr const* server)
{
    // Any family but AF_INET gets this text. server must not be null.
    if (server->sa_family != AF_INET)
        return "an IPv6 loopback port";
    sockaddr_in peer = {};
    // Copied rather than cast, so the fields are read from an aligned sockaddr_in. The address
    // must span at least sizeof(sockaddr_in) bytes, as an AF_INET one does.
    std::memcpy(&peer, server, sizeof peer);
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(peer.sin_port));
}

// The guard's check of the local services' connections. The certificate
// checks are off on them, as the services have no certificate of their
// own: what makes a service known is who holds its socket.
bool localServiceHolderTrusted(int socket, sockaddr const* server, std::string& refusal)
{
    uid_t owner = 0;
    // When the look-up cannot tell, the connection is refused, just as it is for a holder that is
    // not known.
    if (!gServerOwnerLookup(socket, server, owner)) {
        refusal = "Can't tell who holds the local service at " + serverAddress(server) + "; nothing was sent to it";
    } else if (isServiceAccount(owner)) {
        return true;
    } else {
        refusal = "The local service at " + serverAddress(server) + " is held by " + zvPipeAccountText(owner) +
                  ", neither root nor a service account of the shared preferences; nothing was sent to it";
    }
    // A tracer is made only on the refusing path, with no return value, so an accepted connection
    // leaves no trace.
    zvCFunctionTracer tracer("localServiceHolderTrusted", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace(refusal.c_str(), true);
    return false;
}

} // namespace

void zvPipeSetListenerOwnerLookup(ZVPipe_ListenerOwnerLookup lookup)
{
    // Null restores the system's look-up, so the pointer called later is never null.
    gListenerOwnerLookup = lookup != nullptr ? lookup : zvPipeFindListenerOwner;
}

void zvPipeSetServerOwnerLookup(ZVPipe_ServerOwnerLookup lookup)
{
    gServerOwnerLookup = lookup != nullptr ? lookup : zvPipeFindServerOwner;
}

bool zvPipeFindUserId(CFStringRef userName, uid_t& uid)
{
    std::string name;
    // A failed conversion or an empty name gives false before the password database is asked.
    return zvGetUTF8String(userName, name) && !name.empty() && findUserId(name, uid);
}

bool zvPipeListenerOwner(unsigned port, uid_t& owner)
{
    return gListenerOwnerLookup(port, owner);
}

bool zvPipeListenerOwnedBy(unsigned port, uid_t user)
{
    // The tracer reports this through its pointer, so it stays false on the path where the owner
    // is not found.
    bool owned = false;
    zvCFunctionTracer tracer("zvPipeListenerOwnedBy", &owned, zvCFunctionTracer::eZVRetBool);
    uid_t owner = 0;
    if (!gListenerOwnerLookup(port, owner)) {
        tracer.Trace("Can't find the owner of the listener on port", port, true);
        return owned;
    }
    owned = owner == user;
    if (!owned)
        tracer.TracePrintf("Listener on port %u belongs to uid %u, the job's user is uid %u.", port,
                           static_cast<unsigned>(owner), static_cast<unsigned>(user));
    return owned;
}

bool zvPipeServerHeldBy(int socket, uid_t user)
{
    bool held = false;
    zvCFunctionTracer tracer("zvPipeServerHeldBy", &held, zvCFunctionTracer::eZVRetBool);
    uid_t owner = 0;
    // A null server makes the look-up ask the socket for the address it connected to.
    if (!gServerOwnerLookup(socket, nullptr, owner)) {
        tracer.Trace("Can't find who holds the far end of the connection.", true);
        return held;
    }
    held = owner == user;
    if (!held)
        tracer.TracePrintf("The far end of the connection belongs to uid %u, the job's user is uid %u.",
                           static_cast<unsigned>(owner), static_cast<unsigned>(user));
    return held;
}

void zvPipeGuardLocalService(unsigned port)
{
    zvGuardLoopbackPort(static_cast<unsigned short>(port), localServiceHolderTrusted);
}
