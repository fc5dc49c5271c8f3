#pragma once
// What the request tests read back from a request: its header fields by
// name (of two fields of one name, the later one).
#include "IServiceRequest.h"

#include <map>
#include <string>

namespace requesttest {

inline std::map<std::string, std::string> fieldsOf(VNT::ClientCommunications::IServiceRequest& request)
{
    std::map<std::string, std::string> fields;
    request.getAllHeaderFields([&fields](std::string const& name, std::string const& value) { fields[name] = value; });
    return fields;
}

} // namespace requesttest
