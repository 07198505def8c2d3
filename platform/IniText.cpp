#include "platform/IniText.h"

#include <algorithm>

namespace kx70 {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// One line of the file: its text without the line end, and where it starts and stops.
struct Line {
    std::string_view text;
    std::size_t begin = 0;
    std::size_t end = 0;  // past the line end, if any
    bool hasLineEnd = false;
};

// Calls visit(line) for each line until visit returns false.
template <typename Visit>
void ForEachLine(std::string_view content, Visit visit) {
    std::size_t begin = 0;
    while (begin < content.size()) {
        const auto newline = content.find('\n', begin);
        Line line;
        line.begin = begin;
        line.hasLineEnd = newline != std::string_view::npos;
        line.end = line.hasLineEnd ? newline + 1 : content.size();
        auto textEnd = line.hasLineEnd ? newline : content.size();
        // A CR closing the file is the start of a line end too, as it is before an LF.
        if (textEnd > begin && content[textEnd - 1] == '\r') --textEnd;
        line.text = content.substr(begin, textEnd - begin);
        if (!visit(line)) return;
        begin = line.end;
    }
}

std::optional<std::string_view> SectionName(std::string_view lineText) {
    const auto trimmed = TrimBlanks(lineText);
    if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
    const auto inside = trimmed.substr(1);
    return TrimBlanks(inside.substr(0, inside.find(']')));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view lineText) {
    const auto trimmed = TrimBlanks(lineText);
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{TrimBlanks(trimmed.substr(0, equals)), TrimBlanks(trimmed.substr(equals + 1))};
}

// Where a key stands, or would go, in the file.
struct KeyPlace {
    bool sectionFound = false;
    std::optional<Line> keyLine;
    std::optional<Line> lastLineOfKeys;  // the section's last key line, else its header
};

KeyPlace LocateKey(std::string_view content, std::string_view section, std::string_view key) {
    KeyPlace place;
    ForEachLine(content, [&](const Line& line) {
        if (const auto name = SectionName(line.text)) {
            if (place.sectionFound) return false;  // past the end of the section
            place.sectionFound = SameName(*name, section);
            if (place.sectionFound) place.lastLineOfKeys = line;
            return true;
        }
        if (!place.sectionFound) return true;
        const auto keyLine = ParseKeyLine(line.text);
        if (!keyLine) return true;
        if (SameName(keyLine->key, key)) {
            place.keyLine = line;
            return false;
        }
        place.lastLineOfKeys = line;
        return true;
    });
    return place;
}

std::string_view LineEndOf(std::string_view content) {
    const auto newline = content.find('\n');
    if (newline != std::string_view::npos && newline > 0 && content[newline - 1] == '\r') return "\r\n";
    return "\n";
}

// What ends the content's last line before a new line goes after it: nothing when it has its
// line end, an LF after a closing CR (which already belongs to the line end).
std::string_view LastLineClosing(std::string_view content) {
    if (content.empty() || content.back() == '\n') return {};
    if (content.back() == '\r') return "\n";
    return LineEndOf(content);
}

std::string KeyLineText(std::string_view key, std::string_view value) {
    std::string text(key);
    text += '=';
    text += value;
    return text;
}

// The content with text inserted as a whole new line after the given line.
std::string WithLineAfter(std::string_view content, const Line& after, std::string_view text) {
    const auto lineEnd = LineEndOf(content);
    std::string result(content.substr(0, after.end));
    if (!after.hasLineEnd) result += LastLineClosing(content);
    result += text;
    if (after.hasLineEnd) result += lineEnd;
    result += content.substr(after.end);
    return result;
}

std::string WithSectionAppended(std::string_view content, std::string_view section, std::string_view keyLineText) {
    const auto lineEnd = LineEndOf(content);
    std::string result(content);
    result += LastLineClosing(content);
    result += '[';
    result += section;
    result += ']';
    result += lineEnd;
    result += keyLineText;
    result += lineEnd;
    return result;
}

// Editors on other systems begin a UTF-8 file with a byte-order mark; it is no part of the
// first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(std::string_view content) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    return content;
}

std::string WithIniValueAfterMark(std::string_view content, std::string_view section, std::string_view key,
                                  std::string_view value) {
    const auto place = LocateKey(content, section, key);
    const auto newLine = KeyLineText(key, value);
    if (place.keyLine) {
        const auto& line = *place.keyLine;
        std::string result(content.substr(0, line.begin));
        result += newLine;
        result += content.substr(line.begin + line.text.size());
        return result;
    }
    if (place.sectionFound) return WithLineAfter(content, *place.lastLineOfKeys, newLine);
    return WithSectionAppended(content, section, newLine);
}

}  // namespace

std::optional<std::string_view> FindIniValue(std::string_view content, std::string_view section,
                                             std::string_view key) {
    const auto place = LocateKey(WithoutByteOrderMark(content), section, key);
    if (!place.keyLine) return std::nullopt;
    return ParseKeyLine(place.keyLine->text)->value;
}

std::string WithIniValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view value) {
    const auto text = WithoutByteOrderMark(content);
    std::string result(content.substr(0, content.size() - text.size()));  // the mark, kept
    result += WithIniValueAfterMark(text, section, key, value);
    return result;
}

std::vector<IniEntry> ListIniEntries(std::string_view content) {
    std::vector<IniEntry> entries;
    int lineNumber = 0;
    ForEachLine(WithoutByteOrderMark(content), [&](const Line& line) {
        ++lineNumber;
        IniEntry entry;
        entry.lineNumber = lineNumber;
        entry.text = line.text;
        if (const auto name = SectionName(line.text)) {
            entry.kind = IniEntry::Kind::Section;
            entry.name = *name;
        } else if (const auto keyLine = ParseKeyLine(line.text)) {
            entry.kind = IniEntry::Kind::Key;
            entry.name = keyLine->key;
            entry.value = keyLine->value;
        } else {
            const auto trimmed = TrimBlanks(line.text);
            if (trimmed.empty() || trimmed.front() == ';') return true;
        }
        entries.push_back(entry);
        return true;
    });
    return entries;
}

}  // namespace kx70
