/*
 * Stores an error's code, message and place, and fills the message's numbered placeholders from
 * the collected parts when it is read.
 */
#include "zvCException.h"

#include "ZVStringUtil.h"

zvCException::zvCException(int code, char const* message, char const* file, long line)
    : m_code(code), m_message(message != nullptr ? message : ""), m_file(file != nullptr ? file : ""), m_line(line)
{
}

void zvCException::zvAddMsg(char const* text)
{
    if (text != nullptr)
        m_parts.emplace_back(text);
}

void zvCException::zvAddMsg(std::string const& text)
{
    m_parts.push_back(text);
}

void zvCException::zvAddMsg(int value)
{
    m_parts.push_back(std::to_string(value));
}

void zvCException::zvConstructErrorMessage()
{
    if (m_parts.empty() || m_message.empty())
        return;
    // Part i fills "%<i+1>", so "Cannot open %1" with the part "a.txt" gives "Cannot open a.txt".
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        zvReplaceSubstring(m_message, "%" + std::to_string(i + 1), m_parts[i]);
    // Dropping the parts makes later calls leave the filled message alone, including the one each
    // zvGetErrorMessage makes.
    m_parts.clear();
}

std::string const& zvCException::zvGetErrorMessage()
{
    zvConstructErrorMessage();
    return m_message;
}
