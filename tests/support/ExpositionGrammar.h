#pragma once
// A strict reader of the Prometheus text exposition format 0.0.4, as Prometheus and promtool
// read it: every line a comment ("# HELP name text", "# TYPE name type" or any other "#"
// line) or a sample `name{label="value",...} value`; label values escape only backslash,
// double quote and line feed; the whole text UTF-8, every line ended by a line feed. Each
// sample's family has a TYPE line before it. Used by the tests and the fuzz target.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Utf8Text.h"

namespace kx70::test {

// The text without the figures that change from one scrape to the next: the process_ families
// (CPU time, open descriptors) and the endpoint's count of its answers, the scrape's own among
// them (kx70_http_requests, as the 0.0.4 text and OpenMetrics name the family).
inline std::string WithoutProcessFigures(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line = std::string_view(text).substr(at, end - at);
        const auto changing = [&](std::string_view family) {
            return line.starts_with(family) || line.starts_with("# HELP " + std::string(family)) ||
                   line.starts_with("# TYPE " + std::string(family));
        };
        if (!changing("process_") && !changing("kx70_http_requests")) kept += line;
        at = end;
    }
    return kept;
}

struct ExpositionSample {
    std::string name;
    std::vector<std::pair<std::string, std::string>> labels;  // values unescaped
    std::string value;                                       // as written
};

struct ExpositionParse {
    std::vector<ExpositionSample> samples;
    std::string error;  // empty when every line reads; else the first fault and its line
};

namespace exposition_detail {

inline bool IsNameStart(char c, bool colonAllowed) {
    // The cast is needed because isalpha is undefined for negative values, which bytes above 127
    // have where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (colonAllowed && c == ':');
}
inline bool IsNameChar(char c, bool colonAllowed) {
    return IsNameStart(c, colonAllowed) || std::isdigit(static_cast<unsigned char>(c));
}

// Takes a metric name (colons allowed) or a label name from the front of text.
inline bool TakeName(std::string_view& text, std::string& name, bool colonAllowed) {
    std::size_t length = 0;
    // A failed take leaves text and name as they were. A good one takes the longest run: from
    // "a:b{" it takes "a:b" with colons allowed, but only "a" without, leaving ":b{".
    if (text.empty() || !IsNameStart(text[0], colonAllowed)) return false;
    while (length < text.size() && IsNameChar(text[length], colonAllowed)) ++length;
    name.assign(text.substr(0, length));
    text.remove_prefix(length);
    return true;
}

// Go's ParseFloat forms the format allows: NaN, +Inf, -Inf, decimals with an exponent.
inline bool IsSampleValue(std::string_view text) {
    if (text == "NaN" || text == "+Inf" || text == "-Inf") return true;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
    // fail.
    std::size_t digits = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // The whole text must be used up, so "1.5x" fails although its start is a number.
    return at == text.size();
}

// Reads a quoted value from the front of text and unescapes it: from "a\"b"} 1 it gives a"b and
// leaves } 1. On failure text is unchanged, but value may hold the part read so far.
inline bool TakeLabelValue(std::string_view& text, std::string& value) {
    value.clear();
    if (text.empty() || text[0] != '"') return false;
    std::size_t at = 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\n') return false;
        if (text[at] != '\\') {
            value += text[at];
            continue;
        }
        // Steps onto the escaped character, so that an escaped quote does not end the loop. A
        // backslash as the last character has nothing to escape.
        if (++at == text.size()) return false;
        switch (text[at]) {
        case '\\':
        case '"':
            value += text[at];
            break;
        case 'n':
            value += '\n';
            break;
        default:
            return false;
        }
    }
    if (at == text.size()) return false;
    text.remove_prefix(at + 1);
    return true;
}

inline bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        // A length of 0 is taken as a malformed sequence; it must end the loop here, since at
        // would not advance.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The family a sample belongs to: a histogram's _bucket, _sum and _count belong to it.
inline bool HasTypedFamily(const std::string& name, const std::set<std::string>& typed,
                           const std::set<std::string>& histograms) {
    if (typed.count(name) != 0) return true;
    for (std::string_view suffix : {"_bucket", "_sum", "_count"}) {
        // The size test refuses a bare "_sum", which would leave an empty family name. For
        // "wait_bucket" the name looked up is "wait", and only histograms are searched.
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            histograms.count(name.substr(0, name.size() - suffix.size())) != 0)
            return true;
    }
    return false;
}

}  // namespace exposition_detail

// Stops at the first fault; the samples accepted before it stay in the result, so a caller must
// look at error first. An empty text gives no samples and no error.
inline ExpositionParse ParseExposition(std::string_view text) {
    using namespace exposition_detail;
    ExpositionParse parse;
    if (!IsValidUtf8(text)) {
        parse.error = "the text is not UTF-8";
        return parse;
    }
    if (!text.empty() && !text.ends_with('\n')) {
        parse.error = "the last line has no line feed";
        return parse;
    }
    std::set<std::string> typed;
    std::set<std::string> histograms;
    std::set<std::string> seenSeries;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // The check above guarantees that the remaining text ends with a line feed, so find
        // succeeds on every pass and end + 1 stays in range.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        // Captures by reference, so it reports the line as it stands at the call: for a sample,
        // only the part not yet taken; for a comment line, which is read through rest, the whole
        // of it.
        const auto fail = [&](const std::string& why) {
            parse.error = "line " + std::to_string(lineNumber) + ": " + why + ": " + std::string(line);
            return parse;
        };

        if (line.starts_with("#")) {
            std::string_view rest = line.substr(1);
            const bool isType = rest.starts_with(" TYPE ");
            // Any other comment is skipped unchecked, including "#TYPE" without the blank.
            if (!isType && !rest.starts_with(" HELP ")) continue;
            // Both keywords with their blanks are six characters long, so one cut serves both.
            rest.remove_prefix(6);
            std::string name;
            if (!TakeName(rest, name, true)) return fail("no metric name");
            if (!isType) {
                if (!rest.empty() && rest[0] != ' ') return fail("no blank after the name");
                for (std::size_t i = 0; i < rest.size(); ++i)
                    if (rest[i] == '\\' && (i + 1 == rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != 'n')))
                        return fail("a help text escapes only backslash and line feed");
                continue;
            }
            static const std::set<std::string_view> kTypes{"counter", "gauge", "histogram", "summary", "untyped"};
            // All that follows the blank must be a known type, so a second or a trailing blank
            // also fails.
            if (rest.empty() || rest[0] != ' ' || kTypes.count(rest.substr(1)) == 0) return fail("unknown type");
            if (!typed.insert(name).second) return fail("a second TYPE line for one name");
            // Histograms are noted apart because their samples carry suffixed names that have no
            // TYPE line of their own.
            if (rest.substr(1) == "histogram") histograms.insert(name);
            continue;
        }

        ExpositionSample sample;
        if (!TakeName(line, sample.name, true)) return fail("no metric name");
        if (!HasTypedFamily(sample.name, typed, histograms)) return fail("no TYPE line before the sample");
        if (!line.empty() && line[0] == '{') {
            line.remove_prefix(1);
            std::set<std::string> labelNames;
            while (!line.empty() && line[0] != '}') {
                std::string labelName;
                std::string labelValue;
                if (!TakeName(line, labelName, false)) return fail("bad label name");
                if (!labelNames.insert(labelName).second) return fail("a label given twice");
                if (line.empty() || line[0] != '=') return fail("no '=' after a label name");
                line.remove_prefix(1);
                if (!TakeLabelValue(line, labelValue)) return fail("bad label value");
                sample.labels.emplace_back(std::move(labelName), std::move(labelValue));
                // A comma after the last pair is accepted, as in {a="1",}, because the loop then
                // meets the closing brace.
                if (!line.empty() && line[0] == ',') line.remove_prefix(1);
            }
            if (line.empty()) return fail("labels not closed");
            line.remove_prefix(1);
        }
        if (line.empty() || line[0] != ' ') return fail("no blank before the value");
        line.remove_prefix(1);
        const std::size_t blank = line.find(' ');
        // Without a second blank the count is npos and the rest of the line is the value. Two
        // blanks before the value give an empty value, which IsSampleValue refuses.
        sample.value.assign(line.substr(0, blank));
        if (!IsSampleValue(sample.value)) return fail("bad value");
        if (blank != std::string_view::npos) {
            const std::string_view stamp = line.substr(blank + 1);
            if (stamp.empty() || stamp.find_first_not_of("-0123456789") != std::string_view::npos)
                return fail("bad time stamp");
        }
        // Sorts a copy: the key must not depend on label order, so {a="1",b="2"} and {b="2",a="1"}
        // are one series, while the sample keeps its labels as written.
        auto labels = sample.labels;
        std::sort(labels.begin(), labels.end());
        std::string series = sample.name;
        // The zero bytes keep names and values apart; without them a="bc" and ab="c" would give
        // the same key. Value and time stamp are not in the key, so a series repeated with another
        // stamp is refused too.
        for (const auto& [name, value] : labels) series += '\0' + name + '\0' + value;
        if (!seenSeries.insert(series).second) return fail("a series given twice");
        parse.samples.push_back(std::move(sample));
    }
    return parse;
}

}  // namespace kx70::test
