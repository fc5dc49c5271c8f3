#pragma once
// The "key = value" text of the shared preferences file, also used by the
// other small settings files of the product.
//  - lines are separated by any run of "\n" and "\r";
//  - a line is split at its first "="; key and value are trimmed of
//    "\n\t\v\b\r\f " at both ends; a line without "=" is ignored;
//  - a later line wins over an earlier one with the same key.
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>

using ZVKeyValueMap = std::map<std::string, std::string>;

// Adds the pairs of text to values (existing keys are overwritten).
void zvParseKeyValueText(std::string_view text, ZVKeyValueMap& values);

// Reads a whole file and parses it. false (values untouched, errno set)
// when the file is missing, cannot be read, or is not a regular file of at
// most kZVSmallFileLimit bytes (zvReadSmallFile); an empty file gives true.
// info (when given) gets the status of the file that was read.
bool zvReadKeyValueFile(std::string const& path, ZVKeyValueMap& values, struct stat* info = nullptr);

// A pair written as "key = value\n" reads back as the same pair only when
// the key has no "=" and neither holds a line break.
bool zvKeyValueRoundTrips(std::string const& key, std::string const& value);
