/*
 * Both calls leave the text untouched, so protected and plain values are the same.
 */
#include "DataProtectionStub.h"

namespace VNT::ClientCommunications {

void DataProtectionStub::Protect(std::string&) {}

void DataProtectionStub::Unprotect(std::string&) {}

} // namespace VNT::ClientCommunications
