#pragma once
// Who and where this process runs: the machine's serial number, its
// computer and Bonjour names, and the login name of the process's user.
// Stateless; safe on any thread.
#include "CFString.h"

#include <string>

// A new string in serial (the caller releases), or null (traced).
void zvCopyMachineSerialNumber(CFStringRef& serial);
// The serial number as wide text; empty on failure (traced).
void zvCopyMachineSerialNumber(std::wstring& serial);

// The computer name; empty when there is none.
void zvGetComputerName(std::wstring& name);
// The local host name followed by ".local"; empty when there is none.
void zvGetComputerBonjourName(std::wstring& name);

// The login name of the process's real user; name is left as it was (and
// the failure traced at severity 7) when there is none.
void zvGetProcessUserName(std::string& name);
// The same as a new string (empty when there is no name); the caller
// releases.
CFStringRef zvCopyProcessUserName();
