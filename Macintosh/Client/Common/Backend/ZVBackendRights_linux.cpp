// Giving up root through libcap-ng, which changes the ids and the
// capability sets in the order the kernel needs (keep-caps across setuid,
// the bounding set while the right to change it is still held).
#include "ZVBackendRights.h"

#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <cap-ng.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kEffectivePermitted = static_cast<capng_type_t>(CAPNG_EFFECTIVE | CAPNG_PERMITTED);

// Whether keep names the reserved ports.
bool keepsReservedPorts(ZVBackendRights keep)
{
    return keep == ZVBackendRights::kReservedPorts;
}

bool lookUpCupsUser(std::string const& name, uid_t& uid, gid_t& gid)
{
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_uid == 0)
        return false;
    uid = found->pw_uid;
    gid = found->pw_gid;
    return true;
}

bool becomeUser(ZVBackendRights keep, ZVTraceFunction& tracer)
{
    std::string const user = zvCupsUser();
    uid_t uid = 0;
    gid_t gid = 0;
    if (!lookUpCupsUser(user, uid, gid)) {
        tracer.log(L"No such user to run as: '", A2Wstring(user), L"'");
        return false;
    }
    capng_clear(CAPNG_SELECT_BOTH);
    if (keepsReservedPorts(keep) && capng_update(CAPNG_ADD, kEffectivePermitted, CAP_NET_BIND_SERVICE) != 0)
        return false;
    auto const flags = static_cast<capng_flags_t>(CAPNG_DROP_SUPP_GRP | CAPNG_CLEAR_BOUNDING | CAPNG_CLEAR_AMBIENT);
    int const changed = capng_change_id(static_cast<int>(uid), static_cast<int>(gid), flags);
    tracer.log(L"Running as '", A2Wstring(user), L"' (", uid, L"), result ", changed);
    return changed == 0 && ::geteuid() == uid && ::getuid() == uid && ::getegid() == gid;
}

// Only gives up: a capability keep names stays when the process has it.
bool dropOthers(ZVBackendRights keep)
{
    if (capng_get_caps_process() != 0)
        return false;
    bool const held = capng_have_capability(CAPNG_PERMITTED, CAP_NET_BIND_SERVICE) != 0;
    capng_clear(CAPNG_SELECT_CAPS);
    if (keepsReservedPorts(keep) && held && capng_update(CAPNG_ADD, kEffectivePermitted, CAP_NET_BIND_SERVICE) != 0)
        return false;
    return capng_apply(CAPNG_SELECT_CAPS) == 0;
}

} // namespace

bool zvBackendLimitRights(ZVBackendRights keep)
{
    bool result = false;
    ZVTraceFunction tracer(L"zvBackendLimitRights", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"Keeping the reserved ports: ", keepsReservedPorts(keep));
    result = ::geteuid() == 0 ? becomeUser(keep, tracer) : dropOthers(keep);
    return result;
}
