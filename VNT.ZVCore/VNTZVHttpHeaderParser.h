#pragma once
// One HTTP/1.1 message header (first line through the empty line) read into
// a status or request line and a table of fields. The reading itself is the
// core's one header parser (ZVHttpHeaderParser.h): field names are looked up
// without regard to case, the first of two equal names wins, the header is
// capped at 64 KiB, and a value folded over several lines is joined with one
// space. A response whose first line is not HTTP's, and a field with a line
// break that is neither its end nor a fold, are malformed. Texts handed
// out live until the next Parse or Clear. One thread at a time.
#include "ZVHttpHeaderParser.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace VNTZVCore {

class ZVHttpParsedHeaderIf
{
public:
    virtual ~ZVHttpParsedHeaderIf() = default;
    // Request mode only; null otherwise.
    virtual char const* GetCommand() const = 0;
    virtual char const* GetURL() const = 0;
    virtual long GetResponseCode() const = 0;
    virtual char const* GetHttpVersion() const = 0;
    // Null when no field has that name.
    virtual char const* GetFieldValue(char const* name) const = 0;
    // Bytes of the last header parsed, its empty line included.
    virtual unsigned long GetHeaderLength() const = 0;
    virtual void GetAllHeaderFields(std::function<void(char const* name, char const* value)> fn) const = 0;
};

class ZVHttpHeaderParser final : public ZVHttpParsedHeaderIf
{
public:
    enum Mode
    {
        eRequestHeader = 0,
        eResponseHeader = 1,
    };

    explicit ZVHttpHeaderParser(Mode mode);

    // 0; 3 when the copy cannot be made; 101 (response mode) or 100
    // (request mode) when the header is malformed or not complete within
    // 64 KiB. The parser is empty after a failure.
    unsigned long Parse(void const* data, unsigned long size);
    void Clear() { m_core.Clear(); }

    // 0 with no value when the field is absent, 0 with it when it is digits
    // only, else the malformed code (also for copies that disagree).
    unsigned long GetContentLength(std::optional<std::uint64_t>& length) const
    {
        return m_core.GetContentLength(length);
    }

    char const* GetCommand() const override { return m_core.GetCommand(); }
    char const* GetURL() const override { return m_core.GetURL(); }
    long GetResponseCode() const override { return static_cast<long>(m_core.GetResponseCode()); }
    char const* GetHttpVersion() const override { return m_core.GetHttpVersion(); }
    char const* GetFieldValue(char const* name) const override { return m_core.GetFieldValue(name); }
    unsigned long GetHeaderLength() const override { return m_core.GetHeaderLength(); }
    void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const override
    {
        m_core.GetAllHeaderFields(std::move(fn));
    }

private:
    Mode m_mode;
    ::ZVHttpHeaderParser m_core;
};

} // namespace VNTZVCore
