#pragma once
// Writes parameter-list text: "<name>value</name>" for a value and
// "<name>" ... "</name>" around a sublist, UTF-8, no separators. The text
// is always NUL-terminated. One thread at a time.
// Results: 0; 3 no memory; 5 a null argument, or a name that would need
// escaping (a value name holding & < > ' ", a sublist name holding & < >);
// 6 EndSubList without an open sublist; a wide text's conversion code.
// Nothing is written when an operation fails.
#include "ZVIOBuffer.h"

#include <deque>
#include <string>
#include <string_view>

class ZVParameterListBuilder
{
public:
    // The XML mode starts the text with an XML declaration and writes
    // narrow flags as "true" and "false".
    enum Mode
    {
        eModePlain = 1,
        eModeXML = 2
    };

    ZVParameterListBuilder();

    // The value is escaped when it holds & < > ' ".
    int AddParameter(char const* name, char const* value);
    // "-1" or "0" (plain mode), "true" or "false" (XML mode).
    int AddParameter(char const* name, bool value);
    int AddParameter(char const* name, long value);
    int AddParameter(char const* name, long long value);
    int AddParameter(char const* name, unsigned long value);
    int AddParameter(char const* name, unsigned long long value);
    int AddParameter(char const* name, double value); // "%.16g"
    int AddParameter(wchar_t const* name, wchar_t const* value);
    int AddParameter(wchar_t const* name, bool value); // "-1" or "0" in every mode
    int AddParameter(wchar_t const* name, long value);
    int AddParameter(wchar_t const* name, long long value);
    int AddParameter(wchar_t const* name, unsigned long value);
    int AddParameter(wchar_t const* name, unsigned long long value);
    int AddParameter(wchar_t const* name, double value);

    int StartSubList(char const* name);
    int StartSubList(wchar_t const* name);
    int EndSubList();

    // The text as it is; the counted form stops at the first NUL.
    int PasteParameterList(char const* text);
    int PasteParameterList(wchar_t const* text);
    int PasteParameterList(char const* data, unsigned long length);

    // Forgets the open sublists and empties the text (the XML mode writes its
    // declaration again): 0 or 3.
    int Clear();
    int SetMode(Mode mode);
    Mode GetMode() const { return m_mode; }
    // With the flag on, a name "item" followed by digits is written "item".
    void SetItemNumberSupressionMode(bool on) { m_suppressItemNumbers = on; }
    bool GetItemNumberSupressionMode() const { return m_suppressItemNumbers; }

    // The NUL-terminated text, owned by the builder, valid until it changes.
    char const* GetParameterList() const;

private:
    int reserve(unsigned long total);
    int append(std::initializer_list<std::string_view> pieces);
    int AddXMLDeclaration();
    std::string_view effectiveName(char const* name) const;
    int toUTF8(wchar_t const* text, ZVIOBuffer& out) const;
    template <typename T>
    int addNumber(char const* name, T value);
    template <typename T>
    int addWideNamed(wchar_t const* name, T value);

    ZVIOBuffer m_text;
    unsigned long m_textLength = 0; // without the NUL
    std::deque<std::string> m_openSublists;
    ZVIOBuffer m_nameUTF8;
    ZVIOBuffer m_valueUTF8;
    Mode m_mode = eModePlain;
    bool m_suppressItemNumbers = false;
};
