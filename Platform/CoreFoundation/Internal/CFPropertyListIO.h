#pragma once
// The XML property-list writer and reader behind CFPropertyList.h (the
// format rules are stated there).
#include "CFPropertyList.h"

#include <string>
#include <vector>

// Appends the document to bytes; false with the reason in error.
bool zvCFWritePropertyList(CFPropertyListRef propertyList, std::vector<UInt8>& bytes, std::string& error);
// A new property list, or null with the reason in error.
CFPropertyListRef zvCFReadPropertyList(UInt8 const* bytes, std::size_t length, CFOptionFlags mutability,
                                       std::string& error);
