/*
 * Reads and checks the bracketed key header at the front of a document name. Extraction first
 * cleans a copy with CleanDocumentName, which strips the pieces holding the client process key. It
 * then finds the header, splits it on commas into key/value pairs, and returns the text after the
 * ")" as the plain name. Validation counts brackets and then calls TestOptionalData, which runs
 * the preferred regular expressions first and the others as a fallback, gathering each matched
 * piece into a key list for the trace. Matching goes through TestMatchPattern and zvPcreSearch on
 * the UTF-8 form, and AddKeyData cuts matches out of that same form.
 */
#include "ZVDocumentNameKeys.h"

#include "ZVPcreSearch.h"
#include "ZVSocketFunctions.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr wchar_t kWhitespace[] = L"\n\t\v\b\r\f ";
constexpr wchar_t kClientProcessKey[] = L"VNTClientPID";
constexpr wchar_t kRoutingMarker[] = L"(ZV_Roamjet, ";

// TestOptionalData tries these first; the second list is consulted only when none of these
// matches.
constexpr std::array<wchar_t const*, 5> kPreferredPatterns = {L" ?Job {1}[0-9]{10}?", L" ?VNTJobGUID=",
                                                              L" ?Key {1}[0-9A-Za-z]+", L" ?Bill {1}[0-1]{1}?",
                                                              L" ?Src {1}(PON|PONX){1}"};
constexpr std::array<wchar_t const*, 4> kOtherPatterns = {L" ?Usr {1}", L" ?Dpt {1}", L" ?ct1 {1}", L" ?BC {1}"};

std::wstring trimmed(std::wstring const& text)
{
    auto const first = text.find_first_not_of(kWhitespace);
    if (first == std::wstring::npos)
        return {};
    // An all-whitespace text gives empty. Otherwise both ends are cut, so "  ab " becomes "ab".
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// The header data's first character: behind a leading "(", else behind the
// "(" of the routing marker; npos when there is neither.
std::size_t headerDataStart(std::wstring const& name)
{
    if (name.starts_with(L'('))
        return 1;
    auto const marker = name.find(kRoutingMarker);
    // The marker itself begins with "(", so marker + 1 is the first character behind that bracket.
    return marker == std::wstring::npos ? marker : marker + 1;
}

// One "key value" or "key=value" piece into keys; false when it has no
// separator or nothing follows it.
bool takeKeyPair(std::wstring const& rawPiece, ZVDocumentKeyPairs& keys)
{
    std::wstring const piece = trimmed(rawPiece);
    // A space wins over "=". "Usr=bob" splits at index 3 into Usr and bob, but "Key=a b" splits at
    // the space into the key "Key=a" and the value "b". "Usr" alone has no separator and is
    // rejected.
    auto separator = piece.find(L' ');
    if (separator == std::wstring::npos)
        separator = piece.find(L'=');
    if (separator == std::wstring::npos || separator + 1 >= piece.size())
        return false;
    keys[piece.substr(0, separator)] = trimmed(piece.substr(separator + 1));
    return true;
}

bool takeKeyPairs(ZVTrace& tracer, std::wstring const& data, ZVDocumentKeyPairs& keys)
{
    bool taken = false;
    // A bad piece is logged and skipped instead of failing the whole header. One good piece is
    // enough to return true.
    for (auto const& piece : ZVstrtok(data, L",")) {
        if (takeKeyPair(piece, keys))
            taken = true;
        else
            (tracer << eZVSeverityInfo).log(L"Skipping invalid key value pair: ", piece);
    }
    return taken;
}

// The header without the pieces that hold the client process key; empty
// when no piece is left.
std::wstring bracketWithoutClientKey(std::wstring const& data)
{
    std::wstring kept;
    for (auto const& piece : ZVstrtok(data, L","))
        if (piece.find(kClientProcessKey) == std::wstring::npos)
            kept += piece + L",";
    if (kept.empty())
        return {};
    // Drops the comma added after the last kept piece. Data "Usr a,VNTClientPID 7" keeps "Usr a,"
    // and gives "(Usr a)".
    kept.pop_back();
    return L"(" + kept + L")";
}

template <std::size_t N>
unsigned matchPatterns(std::array<wchar_t const*, N> const& patterns, std::wstring const& data, std::wstring& keyList)
{
    unsigned found = 0;
    for (auto const* pattern : patterns) {
        // Starting both offsets at -1 lets AddKeyData skip a slot the search did not fill. Each
        // pattern is counted at most once.
        regmatch_t match{-1, -1};
        if (TestMatchPattern(data, pattern, 1, &match)) {
            AddKeyData(data, keyList, &match);
            ++found;
        }
    }
    return found;
}

void traceKeysFound(wchar_t const* heading, unsigned found, std::wstring const& keyList)
{
    ZVTrace tracer(true);
    tracer.log(heading, found);
    tracer.log(L"Extracted KeyList: [", keyList, L"]");
}

} // namespace

bool extractKeyPairsFromDocumentName(std::wstring const& name, ZVDocumentKeyPairs& keys, std::wstring& plainName)
{
    bool result = false;
    ZVTraceFunction tracer(L"extractKeyPairsFromDocumentName", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"Document name: ", name);
    std::wstring copy = name;
    CleanDocumentName(copy);
    auto const start = headerDataStart(copy);
    // An empty name after cleaning, or a name with neither a leading "(" nor the marker, has no
    // header.
    if (copy.empty() || start == std::wstring::npos)
        return result;
    // The first ")" after start ends the header. "(Key a1)Report" gives start 1, end 7, data "Key
    // a1" and plain name "Report".
    auto const end = copy.find(L')', start);
    if (end == std::wstring::npos)
        return result;
    std::wstring const data = copy.substr(start, end - start);
    tracer.log(L"Optional data: ", data);
    if (!takeKeyPairs(tracer, data, keys))
        return result;
    // The text behind the ")" is kept as it is, including any leading space.
    plainName = copy.substr(end + 1);
    tracer.log(L"Extracted original document name: ", plainName);
    // Assigning result before returning matters because the function tracer was given its address.
    return result = true;
}

bool CleanDocumentName(std::wstring& name)
{
    name = trimmed(name);
    // Works on the first "(" and the first ")" of the trimmed name. It does nothing unless the
    // client process key appears somewhere in the name.
    auto const open = name.find(L'(');
    auto const close = name.find(L')');
    // A ")" before the "(" closes no header: nothing to take out.
    if (open == std::wstring::npos || close == std::wstring::npos || close < open ||
        name.find(kClientProcessKey) == std::wstring::npos)
        return false;
    ZVTrace tracer(true);
    std::wstring const rest = name.substr(close + 1);
    // With no comma in the name, the header is dropped whole: "(VNTClientPID 12)Doc" becomes
    // "Doc".
    if (name.find(L',') == std::wstring::npos) {
        name = rest;
    } else {
        std::wstring const data = name.substr(open + 1, close - open - 1);
        tracer.log(L"Parsed Embedded Data: ", data);
        // "(Usr a,VNTClientPID 12)Doc" becomes "(Usr a)Doc". If every piece held the key, only the
        // rest remains.
        name = bracketWithoutClientKey(data) + rest;
    }
    tracer.log(L"Cleaned Document Name of illegal ClientSide Key: ", kClientProcessKey);
    tracer.log(L"Cleaned Document name: ", name);
    return true;
}

bool ZVValidateDocKeyHeader(std::wstring const& name)
{
    auto const opens = std::count(name.begin(), name.end(), L'(');
    auto const closes = std::count(name.begin(), name.end(), L')');
    if (opens == 0 && closes == 0)
        return true;
    // A single lone bracket of either kind is unbalanced. Any other count goes on to the position
    // checks below.
    if ((opens == 1 && closes == 0) || (closes == 1 && opens == 0))
        return false;
    auto const open = name.find(L'(');
    auto const close = open == std::wstring::npos ? open : name.find(L')', open);
    // Fails when there is no ")" after the first "(", or when the header is an empty "()". "Doc)("
    // has one bracket of each kind, but no ")" follows the "(".
    if (close == std::wstring::npos || close == open + 1)
        return false;
    std::wstring const data = name.substr(open + 1, close - open - 1);
    ZVTrace tracer(true);
    tracer.log(L"Header Optional Data: ", data);
    return TestOptionalData(data);
}

bool TestOptionalData(std::wstring const& data)
{
    std::wstring keyList;
    if (unsigned const found = matchPatterns(kPreferredPatterns, data, keyList); found != 0) {
        traceKeysFound(L"Prefered Keys Found:", found, keyList);
        return true;
    }
    // Reached only when no preferred key matched. keyList is still empty here, because
    // matchPatterns appends only for a match.
    if (unsigned const found = matchPatterns(kOtherPatterns, data, keyList); found != 0) {
        traceKeysFound(L"Non Prefered Keys Found:", found, keyList);
        return true;
    }
    return false;
}

bool TestMatchPattern(std::wstring const& text, std::wstring const& pattern, unsigned long matchCount,
                      regmatch_t* matches)
{
    // With null matches the span list is empty. zvPcreSearch then uses slots of its own, and
    // nothing is copied back.
    std::vector<ZVMatchSpan> spans(matches == nullptr ? 0 : matchCount);
    bool const matched = zvPcreSearch(W2Astring(pattern), W2Astring(text), spans);
    for (std::size_t i = 0; i < spans.size(); ++i)
        matches[i] = {static_cast<regoff_t>(spans[i].start), static_cast<regoff_t>(spans[i].end)};
    return matched;
}

std::wstring AddKeyData(std::wstring const& text, std::wstring& keyList, regmatch_t* match)
{
    if (match == nullptr || match->rm_so == -1 || match->rm_eo == -1)
        return keyList;
    // The offsets refer to the converted bytes, so the slice is cut there and then converted back.
    // Cutting the wide text directly would misplace the match after any character that takes more
    // than one byte in UTF-8.
    std::string const bytes = W2Astring(text);
    auto const from = static_cast<std::size_t>(match->rm_so);
    auto const to = static_cast<std::size_t>(match->rm_eo);
    // Rejects a negative start, a reversed range and an end past the text. With rm_so 2 and rm_eo
    // 5 on "abcdef", it appends "cde,".
    if (match->rm_so < 0 || from > to || to > bytes.size())
        return keyList;
    keyList += A2Wstring(bytes.substr(from, to - from)) + L",";
    return keyList;
}

void ReplaceInvalidNameCharacters(std::wstring& name)
{
    bool changed = false;
    for (auto& c : name) {
        // Where wchar_t is signed, the c >= 0 test leaves negative values unchanged. "A", a tab,
        // "B" becomes "A~B".
        if (c >= 0 && c <= 31) {
            c = L'~';
            changed = true;
        }
    }
    // The warning is traced only when something was replaced.
    if (!changed)
        return;
    ZVTrace tracer(true);
    (tracer << eZVSeverityWarning)
        .log(L"Document name contained invalid characters. New document name became: '", name, L"'");
}
