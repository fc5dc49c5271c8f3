#pragma once
// One HTTP/1.1 header (first line, field lines, empty line) read into a
// command or status, a URL, a version and fields looked up without regard
// to case. The parser keeps its own copy of the bytes and cuts it into
// NUL-terminated pieces in place: every text it hands out points into that
// copy and lives until the next Parse or Clear. One thread at a time.
#include "ZVParsedParameterList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

// Ends every line of an HTTP/1.1 header.
inline constexpr std::string_view kZVHttpLineEnd = "\r\n";

// What the HTTP engine reads of a parsed header. Not deleted through this
// interface.
class ZVHttpParsedHeaderIf
{
public:
    // Request mode only; null otherwise.
    virtual char const* GetCommand() const = 0;
    virtual char const* GetURL() const = 0;
    // Response mode only.
    virtual unsigned long GetResponseCode() const = 0;
    virtual char const* GetHttpVersion() const = 0;
    // Null when no field has that name (compared without regard to case).
    virtual char const* GetFieldValue(char const* name) const = 0;
    // Bytes of the header, its empty line included.
    virtual unsigned long GetHeaderLength() const = 0;
    // Once per field, in case-insensitive name order.
    virtual void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const = 0;

protected:
    ~ZVHttpParsedHeaderIf() = default;
};

class ZVHttpHeaderParser final : public ZVHttpParsedHeaderIf
{
public:
    enum Mode
    {
        eRequestHeader = 0,
        eResponseHeader = 1
    };

    // What becomes of a value folded over several lines: kept as it came
    // (line break and indent), or joined with one space.
    enum class Folds
    {
        kKept,
        kOneSpace,
    };

    explicit ZVHttpHeaderParser(Mode mode, Folds folds = Folds::kKept);
    ~ZVHttpHeaderParser();
    ZVHttpHeaderParser(ZVHttpHeaderParser const&) = delete;
    ZVHttpHeaderParser& operator=(ZVHttpHeaderParser const&) = delete;

    // 0; 3 when the copy cannot be made; 100 (request mode) or 101
    // (response mode) when the header is malformed, ends before its empty
    // line, or does not end within its first 64 KiB. Bytes after the
    // empty line are not looked at. After a failure the parser is empty.
    unsigned long Parse(void const* data, unsigned long length);
    void Clear();

    // The Content-Length field: 0 with no value when absent, 0 with the
    // value when it is decimal digits only within 64 bits, else the mode's
    // malformed-header code (also when two copies of it disagree).
    unsigned long GetContentLength(std::optional<std::uint64_t>& length) const;
    // Response mode: whether the server closes the connection after this
    // answer: a Connection field of "close", or none in an HTTP/1.0 answer.
    bool ClosesConnection() const;

    char const* GetCommand() const override { return m_command; }
    char const* GetURL() const override { return m_url; }
    unsigned long GetResponseCode() const override { return static_cast<unsigned long>(m_statusCode); }
    char const* GetHttpVersion() const override { return m_version; }
    char const* GetFieldValue(char const* name) const override;
    unsigned long GetHeaderLength() const override;
    void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const override;

private:
    unsigned long malformed() const;
    bool parseRequestLine();
    bool parseStatusLine();
    bool parseFields();
    bool parseField();
    char* takeUrl(char* token);
    void addField(char const* name, char const* value);

    int m_mode;
    Folds m_folds;
    std::unique_ptr<char[]> m_copy;
    char* m_start = nullptr;
    char* m_end = nullptr;
    char* m_cursor = nullptr;
    char const* m_command = nullptr;
    char const* m_url = nullptr;
    char const* m_version = nullptr;
    long m_statusCode = 0;
    std::map<char const*, char const*, ZVszFieldCompare> m_fields;
    unsigned long m_lastError = 0;
    bool m_lengthsDisagree = false;
};
