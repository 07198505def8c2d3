/*
 * Decides from an Accept header whether to answer in OpenMetrics, and rewrites the older text
 * exposition into that format. Both jobs work on string_views cut from the caller's text by
 * TakeUntil, so nothing is copied until the output is built, and the caller's text must stay alive
 * meanwhile. The rewriting goes line by line and keeps no state between lines; a HELP line instead
 * peeks at the line after it to learn its family's type.
 */
#include "collector/metrics/OpenMetrics.h"

#include <strings.h>

#include <algorithm>
#include <optional>

namespace kx70 {
namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The sizes are compared first, so strncasecmp reads no further than either view, neither of which
// need end in a NUL.
bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The text up to the first separator, taken off text.
std::string_view TakeUntil(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    const std::string_view taken = text.substr(0, at);
    // Without a separator the whole text is taken and text becomes empty, which is what ends the
    // callers' loops.
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    return taken;
}

// A weight as Accept gives it (0 to 1, up to three decimals), in thousandths.
std::optional<int> Thousandths(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    int whole = text[0] - '0';
    text.remove_prefix(1);
    int fraction = 0;
    if (!text.empty()) {
        // Four characters are the point and three decimals, so "0.1234" is refused.
        if (text[0] != '.' || text.size() > 4) return std::nullopt;
        text.remove_prefix(1);
        for (std::size_t i = 0; i < 3; ++i) {
            // Missing decimals count as zeros: "0.5" gives the digits 5, 0, 0 and so 500, and "1."
            // gives 1000.
            const char digit = i < text.size() ? text[i] : '0';
            if (digit < '0' || digit > '9') return std::nullopt;
            fraction = fraction * 10 + (digit - '0');
        }
    }
    const int weight = whole * 1000 + fraction;
    // A leading 1 allows only zeros after it: "1.001" comes to 1001 and is refused.
    return weight > 1000 ? std::nullopt : std::optional<int>(weight);
}

struct MediaRange {
    std::string_view type;
    std::string_view version;  // empty when not given
    // A range without a q parameter has full weight.
    int weight = 1000;
};

MediaRange ParseMediaRange(std::string_view text) {
    MediaRange range;
    range.type = Trimmed(TakeUntil(text, ';'));
    while (!text.empty()) {
        std::string_view parameter = TakeUntil(text, ';');
        const std::string_view name = Trimmed(TakeUntil(parameter, '='));
        std::string_view value = Trimmed(parameter);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (SameWord(name, "version")) range.version = value;
        // A weight that cannot be read counts as 0, a refusal, and not as the default 1000.
        if (SameWord(name, "q")) range.weight = Thousandths(value).value_or(0);
    }
    return range;
}

}  // namespace

bool AcceptsOpenMetrics(std::string_view accept) {
    int openMetrics = 0;
    int plainText = 0;
    while (!accept.empty()) {
        const MediaRange range = ParseMediaRange(TakeUntil(accept, ','));
        if (SameWord(range.type, "application/openmetrics-text") && (range.version.empty() || range.version == "1.0.0"))
            openMetrics = std::max(openMetrics, range.weight);
        if (SameWord(range.type, "text/plain")) plainText = std::max(plainText, range.weight);
    }
    return openMetrics > 0 && openMetrics >= plainText;
}

namespace {

struct FamilyLine {
    std::string_view kind;  // "HELP" or "TYPE"; empty for any other line
    std::string_view name;
    std::string_view tail;  // the help text, or the type
};

// Both prefixes are seven characters long, with the keyword at offset 2. "# TYPE kx70_reads_total
// counter" gives "TYPE", "kx70_reads_total" and "counter".
FamilyLine ParseFamilyLine(std::string_view line) {
    if (!line.starts_with("# HELP ") && !line.starts_with("# TYPE ")) return {};
    std::string_view tail = line.substr(7);
    const std::string_view name = TakeUntil(tail, ' ');
    return {line.substr(2, 4), name, tail};
}

// A counter's family drops the `_total` its samples keep.
std::string_view FamilyName(std::string_view name, std::string_view type) {
    constexpr std::string_view kTotal = "_total";
    return type == "counter" && name.ends_with(kTotal) ? name.substr(0, name.size() - kTotal.size()) : name;
}

}  // namespace

std::string OpenMetricsText(std::string_view exposition) {
    std::string out;
    // Room for the added backslashes and the closing line; a guess that only saves reallocations,
    // as the string grows if needed.
    out.reserve(exposition.size() + exposition.size() / 16 + 8);
    std::string_view rest = exposition;
    while (!rest.empty()) {
        const std::string_view line = TakeUntil(rest, '\n');
        const FamilyLine family = ParseFamilyLine(line);
        if (family.kind == "TYPE") {
            out.append("# TYPE ").append(FamilyName(family.name, family.tail)).append(" ");
            // OpenMetrics calls the type "unknown" where the older format says "untyped".
            out.append(family.tail == "untyped" ? "unknown" : family.tail).append("\n");
        } else if (family.kind == "HELP") {
            // Its family's type is on the TYPE line that follows.
            const FamilyLine next = ParseFamilyLine(rest.substr(0, rest.find('\n')));
            // Without a matching TYPE line directly after it the type stays empty, and the name is
            // kept whole. Otherwise HELP and TYPE must shorten a counter's name alike, or they
            // would name two families.
            const std::string_view type = next.kind == "TYPE" && next.name == family.name ? next.tail : "";
            out.append("# HELP ").append(FamilyName(family.name, type)).append(" ");
            for (const char c : family.tail) {
                if (c == '"') out += '\\';
                out += c;
            }
            out += '\n';
        } else {
            // Samples and other lines pass through unchanged; a last line without a newline gains
            // one.
            out.append(line).append("\n");
        }
    }
    out += "# EOF\n";
    return out;
}

}  // namespace kx70
