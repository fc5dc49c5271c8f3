#pragma once
// Shared by the interface walks and the interface-list trace (not part of
// the layer's interface).
#include <string>
#include <sys/socket.h>

// "IPv4" for AF_INET, "IPv6" for any other family.
char const* zvFamilyName(int family);

// The numeric text of an IPv4 or IPv6 address; false (errno set) for
// another family or when inet_ntop fails.
bool zvAddressText(sockaddr const* address, std::string& text);
