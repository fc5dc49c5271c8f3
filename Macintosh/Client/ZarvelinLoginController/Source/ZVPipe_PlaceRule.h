#pragma once
// Which connection of the pipe server makes room for a new one when every
// place is taken. Each user (uid) has a fair share of the places; a user
// may hold more while places are free, but once they are all taken a
// newcomer gets room only from a user holding more than its share:
// - that user's connection that has owed a frame the longest (it stalls),
//   whoever the newcomer is;
// - else, for a newcomer still below its own share, the oldest connection
//   of the user holding the most places, though it waits between frames.
// So another user's idle connections can never keep root's or the
// session user's backend out, and nobody loses a place to a user who
// already holds a share. Pure: the caller ends the connection it names.
#include "ZVPipe_ConnectionSocket.h"

#include <optional>
#include <sys/types.h>
#include <vector>

// A taken place: its connection key, the uid at the far end, and since
// when it owes a frame (none while it waits between frames).
struct ZVPipe_Place
{
    unsigned key = 0;
    uid_t owner = 0;
    std::optional<ZVPipe_ConnectionSocket::Clock::time_point> owingSince;
};

// The connection to end; with owingSince set, only while it still owes
// the frame it has owed since then, so that a frame finished meanwhile is
// never cut.
struct ZVPipe_Room
{
    unsigned key = 0;
    std::optional<ZVPipe_ConnectionSocket::Clock::time_point> owingSince;
};

// places holds every taken place (the places are full); none: the
// newcomer is refused.
std::optional<ZVPipe_Room> zvPipeRoomFor(uid_t newcomer, std::vector<ZVPipe_Place> const& places, unsigned share);
