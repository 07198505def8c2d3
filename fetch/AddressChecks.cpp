/*
 * Judges address and port texts by their characters alone, without touching the network. An
 * address is first split into a fixed array of views into the caller's text, then each part is
 * converted and range-checked.
 */
#include "fetch/AddressChecks.h"

#include <algorithm>
#include <array>

#include "platform/IntegerConversion.h"

namespace kx70 {

namespace {

constexpr std::size_t kAddressParts = 4;
constexpr std::size_t kPartCharacters = 4;

// Parts the text does not reach stay empty.
std::array<std::string_view, kAddressParts> SplitAddress(std::string_view text) {
    std::array<std::string_view, kAddressParts> parts{};
    // Cuts at most three times: "1.2.3.4.5" gives "1", "2", "3" and "4.5".
    for (std::size_t i = 0; i + 1 < kAddressParts; ++i) {
        const auto dot = text.find('.');
        if (dot == std::string_view::npos) {
            parts[i] = text;
            return parts;
        }
        parts[i] = text.substr(0, dot);
        text.remove_prefix(dot + 1);
    }
    parts[kAddressParts - 1] = text;
    return parts;
}

bool IsAddressPart(std::string_view part) {
    // The cut comes before the conversion, so "12345" is judged as "1234" and refused by the
    // range.
    const auto value = StrToIntOrNone(part.substr(0, kPartCharacters));
    return value && *value >= 0 && *value <= 255;
}

}  // namespace

bool IsValidIPAddress(std::string_view text) {
    const auto parts = SplitAddress(text);
    // Every part is judged, whatever the earlier ones gave.
    bool valid = true;
    // The call stands left of &&, or a false valid would skip it.
    for (const auto part : parts) valid = IsAddressPart(part) && valid;
    return valid;
}

bool IsValidPort(std::string_view text) {
    // all_of holds for an empty range, hence the separate test.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kx70
