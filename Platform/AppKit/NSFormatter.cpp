/*
 * Gives formatters a default that accepts any text, and reads signed integers for formatters that
 * check numbers. NSScanner keeps a read position into its own copy of the text: scanInt moves it
 * only on success, and isAtEnd looks ahead from it without moving it.
 */
#include "NSFormatter.h"

#include <cctype>
#include <climits>

// The base formatter refuses nothing and writes neither newString nor error, so a field using it
// takes every edit.
bool NSFormatter::isPartialStringValid(std::string const&, std::string*, std::string*) const
{
    return true;
}

NSScanner::NSScanner(std::string text) : m_text(std::move(text)) {}

bool NSScanner::scanInt(int* value)
{
    std::size_t position = m_position;
    while (position < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[position])))
        ++position;
    bool const negative = position < m_text.size() && m_text[position] == '-';
    if (position < m_text.size() && (m_text[position] == '-' || m_text[position] == '+'))
        ++position;
    std::size_t const digitsStart = position;
    long long magnitude = 0;
    // For "-99999999999" the magnitude stops growing once it passes INT_MAX, and the clamp below
    // turns the negated value into INT_MIN.
    while (position < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[position]))) {
        // Past the int range the value stays clamped; the digits are still consumed.
        if (magnitude <= INT_MAX)
            magnitude = magnitude * 10 + (m_text[position] - '0');
        ++position;
    }
    // A lone sign or no digits fails here, before m_position changes.
    if (position == digitsStart)
        return false;
    long long const signedValue = negative ? -magnitude : magnitude;
    if (value != nullptr)
        *value = static_cast<int>(signedValue < INT_MIN ? INT_MIN : signedValue > INT_MAX ? INT_MAX : signedValue);
    m_position = position;
    return true;
}

bool NSScanner::isAtEnd() const
{
    // As the platform's scanner: trailing white space counts as the end.
    std::size_t position = m_position;
    while (position < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[position])))
        ++position;
    return position == m_text.size();
}
