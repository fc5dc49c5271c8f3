/*
 * Turns the text of a user script into ZVScriptStep values for the headless back end. Each line is
 * split into words with double-quote quoting, blank and "#" lines are skipped, and the verb is
 * looked up in a table of allowed argument counts. argumentProblem then checks the values of those
 * verbs whose arguments have a fixed form. The first bad line stops parsing with an error naming
 * its line, and the caller's steps are replaced only when the whole text parses.
 */
#include "ZVHeadlessBackend.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// The fewest and most arguments a verb takes after its name; wait takes 1 or 2 because its time in
// seconds may be left out.
struct VerbShape
{
    std::size_t least;
    std::size_t most;
};

std::map<std::string, VerbShape> const& verbs()
{
    // Built once on first use; a verb missing from this table is reported by parseLine as an
    // unknown step.
    static std::map<std::string, VerbShape> const table = {
        {"wait", {1, 2}},      {"wait-gone", {1, 2}},    {"wait-text", {2, 3}}, {"fill", {2, 2}},  {"type", {2, 2}},
        {"press", {1, 1}},     {"key", {1, 1}},          {"choose", {2, 2}},    {"radio", {2, 2}}, {"check", {2, 2}},
        {"click-row", {2, 2}}, {"double-click", {2, 2}}, {"answer", {1, 1}},    {"close", {1, 1}}, {"dump", {1, 1}},
        {"menu", {1, 1}},      {"picture", {2, 2}},
    };
    return table;
}

// strtol also takes a sign, so "-1" counts as whole; trailing text such as "3x" leaves end on the
// 'x' and fails, and a value out of long's range sets errno.
bool isInteger(std::string const& text)
{
    char* end = nullptr;
    errno = 0;
    std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// strtod takes forms such as "0.5" or "1e2" (100 seconds, accepted); "0" and "3601" fail the
// range, and "nan" fails both comparisons.
bool isSeconds(std::string const& text)
{
    char* end = nullptr;
    double const seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && seconds > 0 && seconds <= 3600;
}

// Splits a line into words; false for an unclosed quote or a dangling backslash.
bool splitWords(std::string const& line, std::vector<std::string>& words)
{
    std::size_t position = 0;
    while (true) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t'))
            ++position;
        if (position == line.size())
            return true;
        std::string word;
        if (line[position] != '"') {
            while (position < line.size() && line[position] != ' ' && line[position] != '\t')
                word += line[position++];
            words.push_back(std::move(word));
            continue;
        }
        // Inside quotes a backslash takes the next character as it is, so "a \"b\"" gives a "b"; a
        // backslash or quote inside an unquoted word is kept as written.
        for (++position;; ++position) {
            if (position >= line.size())
                return false;
            if (line[position] == '"')
                break;
            if (line[position] == '\\')
                ++position;
            if (position >= line.size())
                return false;
            word += line[position];
        }
        // Steps past the closing quote; a word may follow it with no blank between, so "a"b gives
        // two words.
        ++position;
        words.push_back(std::move(word));
    }
}

// What is wrong with a step's arguments beyond their number, or "".
std::string argumentProblem(ZVScriptStep const& step)
{
    // Runs only after parseLine has checked the count, so arguments[0] exists for key, and
    // arguments[1] for check, radio and the row verbs, which take exactly two.
    auto const& arguments = step.arguments;
    // The time is optional and is checked only when present: "wait Main" passes, "wait Main 0"
    // fails.
    if (((step.verb == "wait" || step.verb == "wait-gone") && arguments.size() == 2 && !isSeconds(arguments[1])) ||
        (step.verb == "wait-text" && arguments.size() == 3 && !isSeconds(arguments[2])))
        return "the time is not a number of seconds up to 3600";
    if (step.verb == "key" && arguments[0] != "return" && arguments[0] != "escape")
        return "the key is neither return nor escape";
    if (step.verb == "check" && arguments[1] != "on" && arguments[1] != "off")
        return "the state is neither on nor off";
    bool const numbered = step.verb == "radio" || step.verb == "click-row" || step.verb == "double-click";
    if (numbered && !isInteger(arguments[1]))
        return "not a whole number: " + arguments[1];
    return {};
}

bool parseLine(std::string const& line, int number, std::vector<ZVScriptStep>& steps, std::string& error)
{
    std::vector<std::string> words;
    if (!splitWords(line, words)) {
        error = "line " + std::to_string(number) + ": unclosed quote";
        return false;
    }
    // A '#' as the first character of the first word marks a comment, even when quoted; an empty
    // quoted first word gives '\0' here and is then reported as an unknown step.
    if (words.empty() || words[0][0] == '#')
        return true;
    auto const shape = verbs().find(words[0]);
    if (shape == verbs().end()) {
        error = "line " + std::to_string(number) + ": unknown step " + words[0];
        return false;
    }
    ZVScriptStep step{words[0], std::vector<std::string>(words.begin() + 1, words.end()), number};
    std::string problem;
    if (step.arguments.size() < shape->second.least || step.arguments.size() > shape->second.most)
        problem = "wrong number of arguments";
    else
        problem = argumentProblem(step);
    if (!problem.empty()) {
        error = "line " + std::to_string(number) + ": " + step.verb + ": " + problem;
        return false;
    }
    steps.push_back(std::move(step));
    return true;
}

} // namespace

bool zvParseUserScript(std::string const& text, std::vector<ZVScriptStep>& steps, std::string& error)
{
    std::vector<ZVScriptStep> parsed;
    std::istringstream lines(text);
    std::string line;
    // Lines are numbered from 1, counting blank and comment lines, so an error's number matches
    // the line as a text editor shows it.
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline keeps the CR of a CRLF line end; without this it would join the last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!parseLine(line, number, parsed, error))
            return false;
    }
    // Only a fully parsed script replaces steps; on an error they are left as they were.
    steps = std::move(parsed);
    return true;
}
