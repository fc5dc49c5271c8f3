#pragma once
// Conversion between wide text (UTF-32 wchar_t) and UTF-8, through iconv.
// Each call opens and closes its own converter, so any thread may convert.
// Throws std::runtime_error "iconv_open failed" or "iconv failed" (invalid or
// incomplete input).

#include <string>

namespace VNT::ObjectMapping {

std::string ConvertToUTF8(const std::wstring& text);
std::wstring ConvertFromUTF8(const std::string& text);

} // namespace VNT::ObjectMapping
