#pragma once
#include <string>
#include <vector>

// The codes the layer's own checks throw with.
inline constexpr int kParamErr = -50;
inline constexpr int kFileNotFoundErr = -43;
inline constexpr int kOutOfMemoryErr = -108;

// The Mac client layer's error object: an OSStatus-style code and a narrow
// (UTF-8) message whose "%1", "%2", ... are filled, in order, from the parts
// added with zvAddMsg. Thrown and caught by value; not shared between
// threads. Only memory exhaustion makes its operations fail.
class zvCException
{
public:
    // A null message or file leaves that field empty.
    zvCException(int code, char const* message, char const* file, long line);

    // Each appends the next message part; a null pointer appends nothing.
    void zvAddMsg(char const* text);
    void zvAddMsg(std::string const& text);
    void zvAddMsg(int value);

    // Replaces "%1", "%2", ... by the parts and drops them; nothing happens
    // without parts or without a message.
    void zvConstructErrorMessage();

    int zvGetErrorCode() const { return m_code; }
    // The message with its placeholders filled.
    std::string const& zvGetErrorMessage();
    std::string const& zvGetFile() const { return m_file; }
    long zvGetLine() const { return m_line; }

private:
    int m_code;
    std::string m_message;
    std::string m_file;
    long m_line;
    std::vector<std::string> m_parts;
};
