#include "UsageMessage.h"

#include <regex>

#include "TerminalText.h"

namespace liro::cli {
namespace {

// "a b c" as "a", "b", "c", each quoted.
std::string QuotedList(const std::string& words) {
    std::string list;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) list += (list.empty() ? "" : ", ") + Quoted(words.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

}  // namespace

std::string UsageMessage(const std::string& parserText, const std::string& commands) {
    std::smatch match;
    if (parserText.starts_with("A subcommand is required") || parserText.starts_with("Requires at least 1 subcommand"))
        return "a command is needed: " + commands;
    static const std::regex required(R"(^(\S+) is required$)");
    if (std::regex_match(parserText, match, required)) return "the " + match[1].str() + " argument is missing";
    static const std::regex requiredPair(R"(^(\S+) (\S+) is required$)");
    if (std::regex_match(parserText, match, requiredPair))
        return "the " + match[1].str() + " and " + match[2].str() + " arguments are missing";
    static const std::regex extras(R"(^The following arguments? (?:was|were) not expected: (.*)$)");
    if (std::regex_match(parserText, match, extras)) {
        const std::string words = match[1];
        if (words.starts_with("-")) return "unknown option " + QuotedList(words);
        return "unexpected argument " + QuotedList(words);
    }
    static const std::regex missingValue(R"(^(-\S+): \d+ required (\S+) missing$)");
    if (std::regex_match(parserText, match, missingValue))
        return match[1].str() + " needs a value (" + match[2].str() + ")";
    static const std::regex notMember(R"(^(-\S+): (.*) not in \{(.*)\}$)");
    if (std::regex_match(parserText, match, notMember)) {
        std::string choices = match[3];
        for (size_t comma = choices.find(','); comma != std::string::npos; comma = choices.find(',', comma + 2))
            choices.replace(comma, 1, ", ");
        return match[1].str() + " " + Quoted(match[2].str()) + ": not one of " + choices;
    }
    static const std::regex outOfRange(R"(^(-\S+): Value (.*) not in range (\S+) to (\S+)$)");
    if (std::regex_match(parserText, match, outOfRange))
        return match[1].str() + " " + Quoted(match[2].str()) + ": not a whole number from " + match[3].str() + " to " + match[4].str();
    static const std::regex mismatch(R"(^(-\S+): (.*)$)");
    if (std::regex_match(parserText, match, mismatch)) return match[1].str() + ": " + match[2].str();
    // Anything else the parser says, in lower case as liro's messages are.
    std::string text = parserText;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace liro::cli
