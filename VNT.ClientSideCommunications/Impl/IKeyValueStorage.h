#pragma once
// Texts by key, each kept under an entry name derived from its key. A key
// never stored reads as an empty text. Safe for any number of threads of
// one process.
#include "Interface.h"

#include <set>
#include <string>

namespace VNT::ClientCommunications {

class IKeyValueStorage : public Interface
{
public:
    virtual std::string read(std::string const& key) = 0;
    virtual std::string readByEntryName(std::string const& entryName) = 0;
    virtual void save(std::string const& key, std::string const& value) = 0;
    virtual void remove(std::string const& key) = 0;
    virtual void removeByEntryName(std::string const& entryName) = 0;
    virtual std::set<std::string> getEntriesNames() = 0;
};

} // namespace VNT::ClientCommunications
