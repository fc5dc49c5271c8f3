#pragma once
// A made-up interface list that tests hand out in place of getifaddrs.
#include "zvNetUtils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <initializer_list>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <string>

namespace zvtest {

inline constexpr unsigned kUp = IFF_UP;

// A link-level address as FakeInterfaces::add takes it.
inline std::string mac(std::initializer_list<unsigned char> bytes)
{
    return "mac:" + std::string(bytes.begin(), bytes.end());
}

// A made-up interface list handed out in place of getifaddrs.
class FakeInterfaces
{
public:
    // address: "" for none, an IPv4 or IPv6 literal, or "mac:" and six bytes.
    void add(char const* name, unsigned flags, std::string const& address)
    {
        Node& node = m_nodes.emplace_back();
        node.name = name != nullptr ? name : "";
        node.entry.ifa_name = name != nullptr ? node.name.data() : nullptr;
        node.entry.ifa_flags = flags;
        if (!address.empty())
            node.entry.ifa_addr = fill(node.address, address);
        if (m_nodes.size() > 1)
            m_nodes[m_nodes.size() - 2].entry.ifa_next = &node.entry;
    }

    ifaddrs* head() { return m_nodes.empty() ? nullptr : &m_nodes.front().entry; }

    int failWith = 0; // errno of a failing list call
    bool giveNull = false;
    int gets = 0;
    int handedOut = 0;
    int frees = 0;

private:
    struct Node
    {
        ifaddrs entry{};
        sockaddr_storage address{};
        std::string name;
    };

    static sockaddr* fill(sockaddr_storage& storage, std::string const& text)
    {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        auto* link = reinterpret_cast<sockaddr_ll*>(&storage);
        if (text.starts_with("mac:")) {
            link->sll_family = AF_PACKET;
            link->sll_halen = 6;
            std::memcpy(link->sll_addr, text.data() + 4, 6);
        } else if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
        } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
        } else {
            ADD_FAILURE() << "bad test address " << text;
        }
        return reinterpret_cast<sockaddr*>(&storage);
    }

    std::deque<Node> m_nodes;
};

inline FakeInterfaces* g_fake = nullptr;

inline int fakeGet(ifaddrs** list)
{
    ++g_fake->gets;
    if (g_fake->failWith != 0) {
        errno = g_fake->failWith;
        return -1;
    }
    *list = g_fake->giveNull ? nullptr : g_fake->head();
    g_fake->handedOut += *list != nullptr ? 1 : 0;
    return 0;
}

inline void fakeFree(ifaddrs*)
{
    ++g_fake->frees;
}

// Installs a fake list for a scope; every list handed out must come back.
class ScopedFakeInterfaces
{
public:
    explicit ScopedFakeInterfaces(FakeInterfaces& fake)
    {
        g_fake = &fake;
        zvSetInterfaceListSource(fakeGet, fakeFree);
    }
    ~ScopedFakeInterfaces()
    {
        zvSetInterfaceListSource(nullptr, nullptr);
        EXPECT_EQ(g_fake->frees, g_fake->handedOut);
        g_fake = nullptr;
    }
    ScopedFakeInterfaces(ScopedFakeInterfaces const&) = delete;
    ScopedFakeInterfaces& operator=(ScopedFakeInterfaces const&) = delete;
};

} // namespace zvtest
