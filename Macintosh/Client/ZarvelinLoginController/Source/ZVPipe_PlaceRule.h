#pragma once
// Which connection of the pipe server makes room for a new one when every
// place is taken. Every backend of a user reaches the controller as that
// user (all of CUPS's as its one user), so a share per user cannot keep a
// backend apart from an idle program of the same account; what a
// connection has done can:
// - a connection that has made no job request yet (a backend makes it at
//   once) gives its place first, the oldest of them, whoever holds it and
//   whoever comes;
// - else, among users holding more than their fair share, the connection
//   that has owed a frame the longest (it stalls), whoever comes;
// - else, for a newcomer still below its own share, the oldest connection
//   of the user holding the most places, though it waits for its user.
// So no idle connection of any account, the CUPS user's included, keeps a
// backend out or ends one that has made its request, and a user's job
// requests are ended only for another user below its share. Pure: the
// caller ends the connection it names, under the condition it names.
#include "ZVPipe_ConnectionSocket.h"

#include <optional>
#include <sys/types.h>
#include <vector>

// A taken place: its connection key, the uid at the far end, since when it
// owes a frame (none while it waits between frames), and whether it has
// made its job request.
struct ZVPipe_Place
{
    unsigned key = 0;
    uid_t owner = 0;
    std::optional<ZVPipe_ConnectionSocket::Clock::time_point> owingSince;
    bool jobRequested = true;
};

// Why a connection gives its place, and so under which condition it is
// ended: kNoJobRequest only while it still has made none, kStalled only
// while it still owes the frame it has owed since owingSince (a frame or
// a request finished meanwhile is never cut), kAboveShare in any case.
enum class ZVPipe_RoomReason
{
    kNoJobRequest,
    kStalled,
    kAboveShare,
};

struct ZVPipe_Room
{
    unsigned key = 0;
    ZVPipe_RoomReason reason = ZVPipe_RoomReason::kAboveShare;
    std::optional<ZVPipe_ConnectionSocket::Clock::time_point> owingSince; // with kStalled
};

// places holds every taken place (the places are full); none: the
// newcomer is refused.
std::optional<ZVPipe_Room> zvPipeRoomFor(uid_t newcomer, std::vector<ZVPipe_Place> const& places, unsigned share);
