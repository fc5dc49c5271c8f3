#pragma once
// Parses parameter-list text (elements only: "<name>value</name>" and
// "<name>...</name>" sublists) into a tree of ZVParsedParameterList. The
// parser keeps its own copy of the text; the tree and everything it hands
// out point into it and stay valid until the next Parse, Clear or the
// parser's destruction. One thread at a time.
// Results: 0; 3 no memory; 5 a null text; 300 malformed text, text after
// the last top-level element, or sublists nested deeper than
// kMaxNestingDepth; 301 a name twice on one level (compared without regard
// to case) or a value that cannot be stored; a wide text's conversion code.
#include "ZVParsedParameterList.h"

#include <memory>

class ZVParameterListParser
{
public:
    // Elements inside elements, the top level counting as 1. The limit
    // bounds the recursion that sublists cause.
    static constexpr unsigned kMaxNestingDepth = 64;

    ZVParameterListParser();
    ~ZVParameterListParser();
    ZVParameterListParser(ZVParameterListParser const&) = delete;
    ZVParameterListParser& operator=(ZVParameterListParser const&) = delete;

    // Each Parse starts with Clear and stops at the text's first NUL; on an
    // error the tree is empty.
    int Parse(char const* text);
    int Parse(unsigned long length, void* data);
    int Parse(wchar_t const* text);

    // 0 and the root list, owned by the parser.
    int GetParsedParameterList(ZVParsedParameterList const*& list) const;
    void Clear();

    class Parser;

private:
    int parseOwnCopy(char* text, unsigned long length);

    std::unique_ptr<char[]> m_text;
    ZVParsedParameterList m_root;
};
