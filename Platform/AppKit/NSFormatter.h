#pragma once
// Formatters vet what the user types into a text field: before a typed
// change is taken, the field asks its formatter about the whole new text
// (isPartialStringValid); a refused change leaves the field as it was.
#include <memory>
#include <string>

class NSFormatter
{
public:
    virtual ~NSFormatter() = default;

    // True to take partialString. A formatter may propose another text in
    // newString (then the field takes that), and explain a refusal in error.
    // Either pointer may be null.
    virtual bool isPartialStringValid(std::string const& partialString, std::string* newString,
                                      std::string* error) const;
};

class NSNumberFormatter : public NSFormatter
{
};

// Reads values from the front of a text, as far as formatters need it.
class NSScanner
{
public:
    explicit NSScanner(std::string text);

    // Skips leading white space, then reads an optional sign and decimal
    // digits; true and the value (clamped to the int range) when at least
    // one digit was read; false and nothing consumed otherwise.
    bool scanInt(int* value);
    bool isAtEnd() const;

private:
    std::string m_text;
    std::size_t m_position = 0;
};
