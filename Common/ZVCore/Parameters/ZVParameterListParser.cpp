/*
 * Parses parameter-list text held in the parser's own NUL-terminated copy. Parse copies the input,
 * then parseOwnCopy runs a top-level Parser: a state machine that takes one byte per Step, writes
 * NULs over the bytes that end names and values so they become C strings inside the copy, and adds
 * each finished element to its ZVParsedParameterList. A child element makes ParseSublist run a
 * nested Parser over the same bytes into a new list. The nested Parser stops on the "<" of the
 * parent's end tag and hands its cursor back. Any failure clears the whole tree.
 */
#include "ZVParameterListParser.h"

#include "ZVParameterListEntities.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

// These are the six bytes that isspace accepts in the C locale, tested without depending on the
// locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// One level of the text: walks it byte by byte through the states below and
// stores each finished element in its list. A sublist is parsed by a nested
// Parser that stops on the "<" of the enclosing end tag.
class ZVParameterListParser::Parser
{
public:
    enum State
    {
        eStart,
        eStartStart,
        eInStart,
        eStartData,
        eInDataLeadingWhitespace,
        eStartOfTagAfterWhitespaceData,
        eInData,
        eTagOpenerAtStartOfData,
        eStartEnd,
        eSecondEnd,
        eInEnd,
        eLevelDone, // on the "<" of the enclosing level's end tag
        eError,
    };

    // A nested Parser gets the same end as its parent, so it can run to the end of the whole text.
    Parser(ZVParsedParameterList& list, char* begin, char* end, unsigned depth)
        : m_list(list), m_end(end), m_cursor(begin), m_depth(depth)
    {
    }

    // Ends in eStart at the end of the text, in eLevelDone, or with a code.
    int Run();
    char* Cursor() const { return m_cursor; }
    State CurrentState() const { return m_state; }

private:
    void Step();
    void StartAction();
    void StartStartAction();
    void InStartAction();
    void StartDataAction();
    void InDataLeadingWhitespaceAction();
    void StartOfTagAfterWhitespaceDataAction();
    void InDataAction();
    void TagOpenerAtStartOfDataAction();
    void StartEndAction();
    void SecondEndAction();
    void InEndAction();

    void BeginValue(State next);
    void EndValue(char* terminator);
    void ParseSublist();
    void StoreEntry();
    void Fail(int code);

    ZVParsedParameterList& m_list;
    char* m_end;
    char* m_cursor;
    char* m_startName = nullptr;
    char* m_endName = nullptr;
    char* m_value = nullptr;
    std::unique_ptr<ZVParsedParameterList> m_sublist;
    int m_kind = ZVParsedParameterList::eKindEmpty;
    State m_state = eStart;
    int m_error = eRC_Success;
    unsigned m_depth;
};

// One action per state; eLevelDone and eError end the walk before this.
void ZVParameterListParser::Parser::Step()
{
    switch (m_state) {
    case eStart:
        StartAction();
        break;
    case eStartStart:
        StartStartAction();
        break;
    case eInStart:
        InStartAction();
        break;
    case eStartData:
        StartDataAction();
        break;
    case eInDataLeadingWhitespace:
        InDataLeadingWhitespaceAction();
        break;
    case eStartOfTagAfterWhitespaceData:
        StartOfTagAfterWhitespaceDataAction();
        break;
    case eInData:
        InDataAction();
        break;
    case eTagOpenerAtStartOfData:
        TagOpenerAtStartOfDataAction();
        break;
    case eStartEnd:
        StartEndAction();
        break;
    case eSecondEnd:
        SecondEndAction();
        break;
    case eInEnd:
        InEndAction();
        break;
    case eLevelDone:
    case eError:
        break;
    }
}

int ZVParameterListParser::Parser::Run()
{
    // The cursor moves after each Step unless the walk ended; StartStartAction and ParseSublist
    // set the cursor themselves so that this increment lands on the byte they need.
    while (m_cursor < m_end) {
        Step();
        if (m_state == eLevelDone || m_state == eError)
            break;
        ++m_cursor;
    }
    if (m_state == eError)
        return m_error;
    // Any other final state means the text ended inside an element; for example, "<a>1" ends in
    // eInData and is malformed.
    return m_state == eStart || m_state == eLevelDone ? int(eRC_Success) : int(eRC_ParamListMalformed);
}

void ZVParameterListParser::Parser::StartAction()
{
    // Blanks between elements are skipped, and any other byte outside a tag fails.
    if (*m_cursor == '<')
        m_state = eStartStart;
    else if (!isBlank(*m_cursor))
        Fail(eRC_ParamListMalformed);
}

void ZVParameterListParser::Parser::StartStartAction()
{
    char const c = *m_cursor;
    // "</" where a new element could start closes the enclosing level; stepping back leaves the
    // cursor on the "<" so the parent can resume from it, and parseOwnCopy rejects this at the
    // top.
    if (c == '/') {
        --m_cursor;
        m_state = eLevelDone;
    } else if (c == '>' || c == '<') {
        Fail(eRC_ParamListMalformed);
    } else {
        m_startName = m_cursor;
        // The kind is reset here because one Parser reads every sibling on its level in turn.
        m_kind = ZVParsedParameterList::eKindEmpty;
        m_state = eInStart;
    }
}

void ZVParameterListParser::Parser::InStartAction()
{
    // Names may hold any byte but "<" and ">", blanks included; the ">" becomes the name's NUL.
    if (*m_cursor == '>') {
        *m_cursor = '\0';
        m_state = eStartData;
    } else if (*m_cursor == '<') {
        Fail(eRC_ParamListMalformed);
    }
}

void ZVParameterListParser::Parser::StartDataAction()
{
    // A "<" as the first byte means either an empty element such as "<a></a>" or a child element;
    // the next byte decides which.
    if (*m_cursor == '<')
        m_state = eTagOpenerAtStartOfData;
    else
        BeginValue(isBlank(*m_cursor) ? eInDataLeadingWhitespace : eInData);
}

void ZVParameterListParser::Parser::InDataLeadingWhitespaceAction()
{
    // So far there are only blanks, so a following "<" may still start a child, in which case the
    // blanks are not a value.
    if (*m_cursor == '<')
        m_state = eStartOfTagAfterWhitespaceData;
    else if (!isBlank(*m_cursor))
        m_state = eInData;
}

void ZVParameterListParser::Parser::StartOfTagAfterWhitespaceDataAction()
{
    if (*m_cursor == '>') {
        Fail(eRC_ParamListMalformed);
    } else if (*m_cursor == '/') {
        // The value is the blanks alone, and the NUL goes on the "<" one byte back, so "<a>  </a>"
        // stores "  ".
        EndValue(m_cursor - 1);
        if (m_state != eError)
            m_state = eSecondEnd;
    } else {
        // ParseSublist sets the kind to sublist, which drops the leading blanks: "<a>
        // <b>1</b></a>" makes a a sublist.
        ParseSublist();
    }
}

void ZVParameterListParser::Parser::InDataAction()
{
    if (*m_cursor == '>') {
        // A ">" inside a value makes the text malformed; it is not taken as part of the value.
        Fail(eRC_ParamListMalformed);
    } else if (*m_cursor == '<') {
        // The "<" after a value must start the end tag; StartEndAction rejects any other byte, so
        // text beside a child element fails.
        EndValue(m_cursor);
        if (m_state != eError)
            m_state = eStartEnd;
    }
}

void ZVParameterListParser::Parser::TagOpenerAtStartOfDataAction()
{
    // "</" right after the start tag leaves m_kind at eKindEmpty, so StoreEntry adds an empty
    // entry.
    if (*m_cursor == '/')
        m_state = eSecondEnd;
    else
        ParseSublist();
}

void ZVParameterListParser::Parser::StartEndAction()
{
    if (*m_cursor == '/')
        m_state = eSecondEnd;
    else
        Fail(eRC_ParamListMalformed);
}

void ZVParameterListParser::Parser::SecondEndAction()
{
    if (*m_cursor == '>' || *m_cursor == '<') {
        Fail(eRC_ParamListMalformed);
    } else {
        m_endName = m_cursor;
        m_state = eInEnd;
    }
}

void ZVParameterListParser::Parser::InEndAction()
{
    if (*m_cursor == '<') {
        Fail(eRC_ParamListMalformed);
    } else if (*m_cursor == '>') {
        *m_cursor = '\0';
        // Names match without regard to case: "<A>1</a>" is accepted and stored under "A".
        if (::strcasecmp(m_startName, m_endName) != 0)
            Fail(eRC_ParamListMalformed);
        else
            StoreEntry();
    }
}

void ZVParameterListParser::Parser::BeginValue(State next)
{
    m_value = m_cursor;
    m_kind = ZVParsedParameterList::eKindValue;
    m_state = next;
}

// The value ends where its "<" was; the entities are replaced in place.
void ZVParameterListParser::Parser::EndValue(char* terminator)
{
    *terminator = '\0';
    // A single malformed reference fails the whole parse.
    if (!ReplaceDataEscapeSequences(m_value))
        Fail(eRC_ParamListMalformed);
}

// Starts on the byte after the "<" of the first child element; continues
// from the nested level's end on the "<" of this element's end tag.
void ZVParameterListParser::Parser::ParseSublist()
{
    // The top level is depth 1, so a list at depth 64 may hold values but not a child element.
    if (m_depth >= kMaxNestingDepth) {
        Fail(eRC_ParamListMalformed);
        return;
    }
    m_sublist = std::make_unique<ZVParsedParameterList>();
    // The nested Parser starts on the child's "<" so that its StartAction reads it.
    Parser nested(*m_sublist, m_cursor - 1, m_end, m_depth + 1);
    int const result = nested.Run();
    if (result != eRC_Success) {
        Fail(result);
    } else if (nested.CurrentState() != eLevelDone) {
        Fail(eRC_ParamListMalformed); // the text ended inside this element
    } else {
        m_kind = ZVParsedParameterList::eKindSublist;
        // The nested cursor is on the "<" of this element's end tag; Run's increment then moves
        // onto the "/" that StartEndAction expects.
        m_cursor = nested.Cursor();
        m_state = eStartEnd;
    }
}

void ZVParameterListParser::Parser::StoreEntry()
{
    int result = eRC_Success;
    if (m_kind == ZVParsedParameterList::eKindValue)
        result = m_list.AddValue(m_startName, m_value);
    else if (m_kind == ZVParsedParameterList::eKindSublist)
        result = m_list.AddSublist(m_startName, std::move(m_sublist));
    else
        result = m_list.AddEmpty(m_startName);
    if (result != eRC_Success)
        Fail(eRC_ParamDuplicateName);
    else
        m_state = eStart;
}

void ZVParameterListParser::Parser::Fail(int code)
{
    // Drops a sublist that has not been stored yet.
    m_sublist.reset();
    m_error = code;
    m_state = eError;
}

ZVParameterListParser::ZVParameterListParser() = default;
ZVParameterListParser::~ZVParameterListParser() = default;

int ZVParameterListParser::Parse(char const* text)
{
    Clear();
    if (text == nullptr)
        return eRC_InvalidArgument;
    // The const_cast only fits the counted form's signature; that form copies the bytes and does
    // not write to them.
    return Parse(std::strlen(text), const_cast<char*>(text));
}

int ZVParameterListParser::Parse(unsigned long length, void* data)
{
    Clear();
    // A null pointer with length 0 is let through and parses as empty text into an empty tree.
    if (data == nullptr && length != 0)
        return eRC_InvalidArgument;
    // length + 1 would wrap to 0 for this value, so it is refused before the allocation.
    if (length == static_cast<unsigned long>(-1))
        return eRC_OutOfMemory;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy)
        return eRC_OutOfMemory;
    if (length != 0)
        std::memcpy(copy.get(), data, length);
    copy[length] = '\0';
    m_text = std::move(copy);
    // strlen stops at the first NUL, so a counted text with an embedded NUL is parsed only up to
    // that NUL.
    return parseOwnCopy(m_text.get(), std::strlen(m_text.get()));
}

int ZVParameterListParser::Parse(wchar_t const* text)
{
    Clear();
    if (text == nullptr)
        return eRC_InvalidArgument;
    ZVIOBuffer utf8(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    int const result = WCharToUTF8(text, utf8);
    // The narrow Parse copies the UTF-8 text, so the local buffer can go when this returns.
    return result != eRC_Success ? result : Parse(reinterpret_cast<char const*>(utf8.data()));
}

int ZVParameterListParser::parseOwnCopy(char* text, unsigned long length)
{
    int result = eRC_Success;
    try {
        Parser parser(m_root, text, text + length, 1);
        result = parser.Run();
        // A level that ended on an end tag at the top has text left over.
        if (result == eRC_Success && parser.CurrentState() != Parser::eStart)
            result = eRC_ParamListMalformed;
    } catch (std::bad_alloc const&) {
        // make_unique and the lists' insertions can throw bad_alloc; this catch covers the whole
        // tree, nested levels included.
        result = eRC_OutOfMemory;
    }
    // The copied text stays until the next Parse or Clear.
    if (result != eRC_Success)
        m_root.Clear();
    return result;
}

int ZVParameterListParser::GetParsedParameterList(ZVParsedParameterList const*& list) const
{
    list = &m_root;
    return eRC_Success;
}

void ZVParameterListParser::Clear()
{
    // The tree is cleared before the text that its names and values point into is freed.
    m_root.Clear();
    m_text.reset();
}
