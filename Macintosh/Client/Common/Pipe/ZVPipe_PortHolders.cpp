/*
 * Builds the text that names who listens on each pipe port. holders() asks the system's look-up
 * (zvPipeFindListenerOwner) about each port of the range, not a look-up set for tests, and groups
 * the ports by owner. All ports with no known owner form one group. zvPipePortHolders joins each
 * group's owner with its ports written as runs.
 */
#include "ZVPipe_PortHolders.h"

#include "ZVPipeConstants.h"
#include "ZVPipe_PeerCheck.h"

#include <optional>
#include <pwd.h>
#include <utility>
#include <vector>

namespace {

using Owner = std::optional<uid_t>;

struct Holder
{
    Owner owner;
    std::vector<unsigned> ports; // rising
};

std::string userName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "";
    return found->pw_name;
}

std::string ownerText(Owner const& owner)
{
    return owner ? zvPipeAccountText(*owner) : "owner unknown";
}

// Runs of neighbouring ports as "a-b", single ports alone.
std::string portsText(std::vector<unsigned> const& ports)
{
    std::string text;
    for (std::size_t first = 0; first < ports.size();) {
        std::size_t last = first;
        // The ports must be rising. For example, {1950, 1951, 1952, 1956} gives "1950-1952, 1956".
        while (last + 1 < ports.size() && ports[last + 1] == ports[last] + 1)
            ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(ports[first]);
        if (last > first)
            text += "-" + std::to_string(ports[last]);
        first = last + 1;
    }
    return text;
}

std::vector<Holder> holders()
{
    std::vector<Holder> found;
    for (unsigned port = kPipe_PortStart; port < kPipe_PortStart + kPipe_PortsInAll; ++port) {
        uid_t uid = 0;
        Owner const owner = zvPipeFindListenerOwner(port, uid) ? Owner(uid) : std::nullopt;
        auto holder = found.begin();
        // Two empty optionals compare equal, so every port with no known owner joins the same
        // group.
        while (holder != found.end() && holder->owner != owner)
            ++holder;
        if (holder == found.end())
            holder = found.insert(found.end(), Holder{owner, {}});
        holder->ports.push_back(port);
    }
    return found;
}

} // namespace

std::string zvPipeAccountText(uid_t uid)
{
    std::string text = "uid " + std::to_string(uid);
    if (std::string const name = userName(uid); !name.empty())
        text += " (" + name + ")";
    return text;
}

std::string zvPipePortHolders()
{
    std::string text;
    for (Holder const& holder : holders())
        text += (text.empty() ? "" : "; ") + ownerText(holder.owner) + ": " + portsText(holder.ports);
    return text;
}
