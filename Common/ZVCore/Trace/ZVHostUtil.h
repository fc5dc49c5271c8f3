#pragma once
// Host names and addresses. Re-entrant; the look-ups block on the
// resolver.
#include <string>
#include <vector>

// Appends, for every address the resolver gives for host (TCP, any
// family), its numeric text and then its name when one is found. A failed
// look-up is traced (severity 7) and leaves the list alone.
void GetAllAddresses(std::string const& host, std::vector<std::wstring>& list);
// The same with the numeric texts only.
void GetAllIPAddresses(std::string const& host, std::vector<std::wstring>& list);

// "127.0.0.1", "::1" or "localhost" in any case.
bool IsLocalHost(std::string const& host);
bool IsLocalHost(std::wstring const& host);

// Host names keep their domain suffix here: these leave the name alone.
void zvRemoveHostNameSuffix(std::wstring& host);
void zvRemoveHostNameSuffix(std::string& host);
void zvRemoveHostNameSuffixSz(wchar_t* host);
void zvRemoveHostNameSuffixSz(char* host);

// There is no domain or workgroup to report: name is emptied; 0.
int getComputerDomainOrWorkgroup(std::wstring& name, bool* isDomain);
