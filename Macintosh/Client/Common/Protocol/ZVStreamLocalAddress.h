#pragma once
// The local IPv4 address of a stream pair's connection (the address of the
// interface that routes to the peer), shared by the address lookups of the
// shared-engine calls and the routing-server relay, which give the steps
// their own result codes. Waits for a connection still being made with up
// to ten one-second sleeps, then reads the socket's own address. Each step
// is traced through the caller's tracer.
#include "CFNetwork.h"

class zvCFunctionTracer;

enum class ZVLocalAddressStep
{
    Done,
    NoNativeSocket,
    GetSockNameFailed,
    NoAddressText,
    NoString
};

// On Done, address holds a new string (a string it held is released).
ZVLocalAddressStep zvCopyLocalAddressOfStream(CFWriteStreamRef stream, CFStringRef& address, zvCFunctionTracer& tracer);
