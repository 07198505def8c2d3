// The settings file's text: writing a key and reading it back, with every other key and
// every other line left as it was.
// Input: section, key and value (read by FuzzedDataProvider), then the file's content.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/IniText.h"

namespace {

using kx70::fuzz::Require;

constexpr std::string_view kBlanks = " \t";
constexpr std::size_t kMaxProbes = 64;

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool HasOuterBlanks(std::string_view text) { return TrimBlanks(text).size() != text.size(); }

// A section name that reads back from its "[name]" header.
bool IsHoldableSection(std::string_view name) {
    return !HasLineBreak(name) && !HasOuterBlanks(name) && name.find(']') == std::string_view::npos;
}

// A key that reads back from its "key=value" line, which must not look like a header or comment.
bool IsHoldableKey(std::string_view key) {
    return !HasLineBreak(key) && !HasOuterBlanks(key) && key.find('=') == std::string_view::npos &&
           !key.starts_with('[') && !key.starts_with(';');
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

struct Probe {
    std::string section;
    std::string key;
    std::optional<std::string> value;
};

// Section and key names that look present in the content, with their values: a rough scan,
// only to pick names worth asking about.
std::vector<Probe> ProbesOf(std::string_view content) {
    std::vector<Probe> probes;
    std::string_view section;
    std::size_t begin = 0;
    while (begin < content.size() && probes.size() < kMaxProbes) {
        const std::size_t end = std::min(content.find('\n', begin), content.size());
        const std::string_view line = TrimBlanks(content.substr(begin, end - begin));
        begin = end + 1;
        if (line.starts_with('[')) {
            section = TrimBlanks(line.substr(1, line.find(']') - 1));
        } else if (const auto equals = line.find('='); equals != std::string_view::npos) {
            Probe probe{std::string(section), std::string(TrimBlanks(line.substr(0, equals))), std::nullopt};
            if (const auto value = kx70::FindIniValue(content, probe.section, probe.key)) probe.value = *value;
            probes.push_back(std::move(probe));
        }
    }
    return probes;
}

// Every byte of the old content is kept except, at most, the text of one line.
void CheckOnlyOneLineChanged(std::string_view before, std::string_view after, std::string_view section,
                             std::string_view keyLine) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::string_view removed = before.substr(prefix, before.size() - prefix - suffix);
    Require(removed.find('\n') == std::string_view::npos, "no line end of the old content is lost");
    const std::string_view added = after.substr(prefix, after.size() - prefix - suffix);
    // At most: a line end for the old last line, the section's header, the key's line, each
    // with a line end of two bytes.
    Require(added.size() <= 2 + section.size() + 4 + keyLine.size() + 2, "only the key's line and its section are added");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string key = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRandomLengthString(1024);
    const std::string content = input.ConsumeRemainingBytesAsString();
    if (!IsHoldableSection(section) || !IsHoldableKey(key) || HasLineBreak(value)) return 0;

    const std::vector<Probe> probes = ProbesOf(content);
    const std::string written = kx70::WithIniValue(content, section, key, value);

    const auto readBack = kx70::FindIniValue(written, section, key);
    Require(readBack && *readBack == TrimBlanks(value), "a written value reads back without its outer blanks");
    for (const Probe& probe : probes) {
        if (SameName(probe.section, section) && SameName(probe.key, key)) continue;
        const auto after = kx70::FindIniValue(written, probe.section, probe.key);
        Require(after == probe.value, "other keys keep their values");
    }
    CheckOnlyOneLineChanged(content, written, section, key + "=" + value);
    Require(kx70::WithIniValue(written, section, key, value) == written, "writing the same value again changes nothing");
    return 0;
}
