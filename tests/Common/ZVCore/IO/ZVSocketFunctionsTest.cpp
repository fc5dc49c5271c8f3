/*
 * Checks the socket helper functions: splitting wide text at a delimiter, converting dotted IPv4
 * text to and from a 32-bit number in either byte order, resolving names to numeric text, reading
 * the local address of a connected socket, and the SafeSocket guard that closes a descriptor
 * unless disarmed. The address and guard tests use real sockets, a loopback connection or a Unix
 * socket pair.
 */
#include "ZVSocketFunctions.h"

#include "LoopbackListener.h"
#include "ZVResultCodes.h"
#include "ZVSocketConnector.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

TEST(SocketFunctions, StrtokCutsAtEveryDelimiterKeepingEmptyPieces)
{
    struct Case
    {
        std::wstring text;
        std::wstring delimiter;
        std::vector<std::wstring> pieces;
    };
    // Empty text gives no pieces at all, while a trailing or doubled delimiter gives an empty
    // piece, so every non-empty case here yields one more piece than it has delimiters.
    Case const cases[] = {
        {L"1.2.3.4", L".", {L"1", L"2", L"3", L"4"}},
        {L"", L".", {}},
        {L"a.", L".", {L"a", L""}},
        {L"a..b", L".", {L"a", L"", L"b"}},
        {L"x,y", L",", {L"x", L"y"}},
        {L"plain", L",", {L"plain"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ZVstrtok(c.text, c.delimiter), c.pieces) << c.text.size();
}

TEST(SocketFunctions, AddressTextAndNumbers)
{
    struct Case
    {
        std::wstring text;
        bool swap;
        unsigned long value;
    };
    Case const cases[] = {
        {L"10.1.2.3", true, 0x0A010203UL},         {L"10.1.2.3", false, 0x0302010AUL},
        {L"10.1.2.300", false, 0x2C02010AUL},      {L"10.1.2.300", true, 0x0A01022CUL},
        {L"255.255.255.255", false, 0xFFFFFFFFUL}, {L"10.1.x", false, 0xFFFFFFFFUL},
    };
    for (Case const& c : cases)
        EXPECT_EQ(sToIPAddress(c.text, c.swap), c.value) << c.text.size() << c.swap;
    EXPECT_EQ(getIPAddress(0x0A010203UL, true), L"10.1.2.3");
    EXPECT_EQ(getIPAddress(0x0302010AUL, false), L"10.1.2.3");
    // Only the shape is checked: four dot-separated pieces pass even when they are letters, while
    // three pieces or empty text fail.
    EXPECT_TRUE(isIPAddress(L"1.2.3.4"));
    EXPECT_TRUE(isIPAddress(L"a.b.c.d"));
    EXPECT_FALSE(isIPAddress(L""));
    EXPECT_FALSE(isIPAddress(L"1.2.3"));
}

TEST(SocketFunctions, ResolvesToNumericTextOrNothing)
{
    EXPECT_EQ(zvResolveHost(std::string("127.0.0.1"), true), "127.0.0.1");
    EXPECT_EQ(zvResolveHost(std::wstring(L"127.0.0.1"), false), L"127.0.0.1");
    EXPECT_EQ(zvResolveHost(std::string("::1"), true), "");
    EXPECT_EQ(zvResolveHost(std::string(""), false), "");
    // Starting from 7 shows the call overwrites the number; on failure it is left at 0.
    unsigned long ip = 7;
    std::wstring text;
    EXPECT_TRUE(getIPFromHostName(L"127.0.0.1", ip, text));
    EXPECT_EQ(ip, 0x7F000001UL);
    EXPECT_EQ(text, L"127.0.0.1");
    EXPECT_FALSE(getIPFromHostName(L"", ip, text));
    EXPECT_EQ(ip, 0UL);
}

TEST(SocketFunctions, LocalAddressOfASocket)
{
    zvtest::LoopbackListener listener;
    ZVSocketConnector connector;
    // Connect must succeed before a local address exists to read; the listener accepts on the port
    // it reports.
    ASSERT_EQ(connector.Connect("127.0.0.1", listener.port(), false, 5, nullptr, 0, true), eRC_Success);
    std::wstring ip;
    EXPECT_EQ(zvGetIPAddrFromSocket(connector.GetConnectedSocket(), ip), eRC_Success);
    EXPECT_EQ(ip, L"127.0.0.1");
    // A negative descriptor is refused as an argument, while a number that is no open descriptor
    // gives the general failure code instead.
    EXPECT_EQ(zvGetIPAddrFromSocket(-1, ip), eRC_InvalidArgument);
    EXPECT_EQ(zvGetIPAddrFromSocket(999999, ip), eRC_Fail);
}

TEST(SocketFunctions, SafeSocketClosesUnlessDisarmed)
{
    for (bool const disarm : {false, true}) {
        ZVFdPair pair;
        ASSERT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
        // release takes this end out of its scoped owner, so the guard is its only closer.
        int socket = pair.first.release();
        {
            SafeSocket guard(socket);
            if (disarm)
                guard.disarm();
        }
        char byte = 0;
        // Closing through the guard sets the caller's variable to -1, and the peer then reads end
        // of stream (0); a disarmed guard leaves the socket open, so the non-blocking recv finds
        // no data and returns -1.
        EXPECT_EQ(socket == -1, !disarm);
        EXPECT_EQ(::recv(pair.second.get(), &byte, 1, MSG_DONTWAIT), disarm ? -1 : 0) << disarm;
        // Takes over the descriptor a disarmed guard left open, so it is closed at the end of the
        // iteration.
        ZVScopedFd owned(socket);
    }
}

} // namespace
