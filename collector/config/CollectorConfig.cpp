/*
 * Checks and converts the text of single settings, whether it comes from the file or from a flag,
 * and derives texts and the shard's units from a filled config. The Parse functions share a few
 * strict helpers: WholeNumber for every number, CheckHost for every host, and ParseHostAndPort for
 * unit and listen addresses alike. They hand the problem back as text and write their result only
 * once the value is accepted, so a refused text leaves the earlier setting standing. There is no
 * shared state; the one step that depends on order is KeepOwnShard, which needs the complete list
 * of units.
 */
#include "collector/config/CollectorConfig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>

#include "core/AsciiCase.h"

namespace kx70 {

namespace {

// Plain ASCII comparisons, independent of the locale and defined for negative char values, which
// std::isdigit is not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Digits only, no sign, no blanks, within [min, max].
std::optional<int> WholeNumber(std::string_view text, int min, int max) {
    // At most nine digits, so the largest value, 999999999, fits an int and the result of
    // from_chars needs no check. Leading zeros count as digits: "080" is 80.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text)
        if (!IsDigit(c)) return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Four decimal parts 0..255 without leading zeros: the system would read "010" as octal.
bool IsDottedIpv4(std::string_view text) {
    int parts = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = text.find('.', begin);
        // For the last part dot is npos, and substr then takes the rest of the text.
        const std::string_view part = text.substr(begin, dot == std::string_view::npos ? dot : dot - begin);
        if (part.size() > 1 && part.front() == '0') return false;
        // An empty part fails here too, so "10..0.7" and "10.0.0.7." are refused.
        if (!WholeNumber(part, 0, 255)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    return parts == 4;
}

bool IsIpv6(std::string_view text) {
    unsigned char address[16];
    // inet_pton needs a terminated string, hence the copy. It takes no zone, so "fe80::1%eth0" is
    // refused.
    return inet_pton(AF_INET6, std::string(text).c_str(), address) == 1;
}

// Labels of letters, digits and '-', 1-63 each, not starting or ending with '-'; 253 in all.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = text.find('.', begin);
        const std::string_view label = text.substr(begin, dot == std::string_view::npos ? dot : dot - begin);
        // The empty label refuses "hall..lan" and also a closing dot, as in "hall.lan.".
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        begin = dot + 1;
    }
}

std::string CheckHost(std::string_view host) {
    if (host.empty()) return "no address given";
    if (host.front() == '[') {
        // The test of the last character comes first: for a lone "[" it fails, and size() - 2 is
        // never computed below zero. "[]" leaves an empty text, which is no IPv6 address.
        if (host.back() == ']' && IsIpv6(host.substr(1, host.size() - 2))) return {};
        return Quoted(host) + " is not a bracketed IPv6 address";
    }
    if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
        if (IsDottedIpv4(host)) return {};
        return Quoted(host) + " is not an IPv4 address (four numbers 0-255 joined by dots)";
    }
    if (IsHostName(host)) return {};
    return Quoted(host) + " is not an IPv4 address, a bracketed IPv6 address or a host name";
}

// An address copied from a browser's address bar: the scheme and the path go.
std::string CheckNotUrl(std::string_view text) {
    const std::size_t schemeEnd = text.find("://");
    const std::size_t slash = text.find('/');
    if (schemeEnd == std::string_view::npos && slash == std::string_view::npos) return {};
    std::string_view scheme;
    std::string_view rest = text;
    if (schemeEnd != std::string_view::npos && schemeEnd <= slash) {
        scheme = text.substr(0, schemeEnd + 3);
        rest.remove_prefix(scheme.size());
    }
    std::string problem = Quoted(text) + ": addresses are host names or IP addresses, without ";
    problem += scheme.empty() ? "a path" : Quoted(scheme) + " or a path";
    const std::string_view hostAndPort = rest.substr(0, rest.find('/'));
    HostAndPort meant;
    // ParseHostAndPort calls back into CheckNotUrl, but hostAndPort is cut before its first slash,
    // so the second call finds nothing and the recursion ends. The hint is given only when the
    // remaining text would be accepted.
    if (!hostAndPort.empty() && ParseHostAndPort(hostAndPort, meant).empty())
        problem += "; write " + std::string(hostAndPort);
    return problem;
}

}  // namespace

void KeepOwnShard(CollectorConfig& config) {
    // Counted before the erase; a second run on the same config would count only the units that
    // were left.
    config.unitsOfAllShards = config.units.size();
    std::erase_if(config.units, [&](const UnitConfig& unit) {
        // The shard follows from the name and the number of shards, not from the place in the
        // list, so reordering units moves none of them to another instance.
        return ShardOfUnit(unit.name, config.shard.count) != config.shard.index;
    });
}

std::string UnitAddressText(const UnitConfig& unit) {
    if (unit.port == kDefaultUnitPort) return unit.host;
    return unit.host + ":" + std::to_string(unit.port);
}

std::string UnitDocumentUrl(const UnitConfig& unit) {
    // The port is written even when it is 80, and an IPv6 host still has its brackets, so the
    // colon before the port is unambiguous.
    return "http://" + unit.host + ":" + std::to_string(unit.port) + "/temper.xml";
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return SameIgnoringAsciiCase(a, b); }

std::string CheckUnitName(std::string_view name) {
    if (name.empty()) return "a unit needs a name";
    if (name.size() > kMaxUnitNameLength)
        return "unit name " + Quoted(name) + " is longer than " + std::to_string(kMaxUnitNameLength) + " characters";
    // Since the name becomes a folder name, refusing '/' and '.' also keeps out "..", which would
    // lead to another folder.
    for (const char c : name)
        if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '_')
            return "unit name " + Quoted(name) + " may hold only letters, digits, '-' and '_'";
    return {};
}

std::string ParsePort(std::string_view text, int& port) {
    const auto value = WholeNumber(text, 1, 65535);
    if (!value) return "port " + Quoted(text) + " is not a number from 1 to 65535";
    port = *value;
    return {};
}

std::string ParseHostAndPort(std::string_view text, HostAndPort& parsed) {
    if (std::string problem = CheckNotUrl(text); !problem.empty()) return problem;
    std::string_view host = text;
    std::optional<std::string_view> port;
    // A colon after the host, which for IPv6 means after its closing bracket.
    const std::size_t closing = text.starts_with('[') ? text.find(']') : 0;
    // The search starts at the closing bracket: in "[::1]:8080" closing is 4 and colon 5, giving
    // host "[::1]" and port "8080". Without a closing bracket no port is split off, and CheckHost
    // refuses the whole text.
    const std::size_t colon = closing == std::string_view::npos ? std::string_view::npos : text.find(':', closing);
    if (!text.starts_with('[') && colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
        return Quoted(text) + ": an IPv6 address must be written in brackets, as [::1]";
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (std::string problem = CheckHost(host); !problem.empty()) return problem;
    // The host is stored before the port is checked, so after a bad port parsed is half filled and
    // must not be used.
    parsed.host = std::string(host);
    parsed.port.reset();
    // A colon with nothing after it, as in "hall:", gives an empty port, which ParsePort refuses;
    // only a text without the colon leaves the port unset.
    if (port) {
        int value = 0;
        if (std::string problem = ParsePort(*port, value); !problem.empty()) return problem;
        parsed.port = value;
    }
    return {};
}

std::string ParseInterval(std::string_view text, int& seconds) {
    const auto value = WholeNumber(text, 1, kMaxIntervalSeconds);
    if (!value)
        return "interval " + Quoted(text) + " is not a whole number of seconds from 1 to " +
               std::to_string(kMaxIntervalSeconds);
    seconds = *value;
    return {};
}

std::string ParseDecimalSeparator(std::string_view text, std::string& separator) {
    if (text != "." && text != ",") return "decimal separator " + Quoted(text) + " is neither \".\" nor \",\"";
    separator = std::string(text);
    return {};
}

std::string ParseTemperatureScale(std::string_view text, TemperatureScale& scale) {
    if (SameNameIgnoringCase(text, "celsius")) {
        scale = TemperatureScale::Celsius;
    } else if (SameNameIgnoringCase(text, "fahrenheit")) {
        scale = TemperatureScale::Fahrenheit;
    } else {
        return "temperature scale " + Quoted(text) + " is neither celsius nor fahrenheit";
    }
    return {};
}

std::string ParsePercentClass(std::string_view text, std::string& percentClass) {
    for (const std::string_view known : {"humidity", "moisture", "battery"})
        if (SameNameIgnoringCase(text, known)) {
            // Stores the lower-case spelling of the list, not the text given: "Humidity" is kept
            // as "humidity".
            percentClass = known;
            return {};
        }
    if (SameNameIgnoringCase(text, "none")) {
        percentClass.clear();
        return {};
    }
    return "percent class " + Quoted(text) + " is none of humidity, moisture, battery and none";
}

std::string ParseKeepDays(std::string_view text, std::optional<int>& days) {
    const auto value = WholeNumber(text, 1, kMaxKeepDays);
    if (!value)
        return "days to keep " + Quoted(text) + " is not a whole number from 1 to " + std::to_string(kMaxKeepDays);
    days = *value;
    return {};
}

std::string ParseSpread(std::string_view text, bool& spread) {
    if (SameNameIgnoringCase(text, "yes")) {
        spread = true;
        return {};
    }
    if (SameNameIgnoringCase(text, "no")) {
        spread = false;
        return {};
    }
    return "spread " + Quoted(text) + " is neither \"yes\" nor \"no\"";
}

std::string ParseListen(std::string_view text, std::string& host, int& port) {
    if (text.starts_with(':')) {  // every interface, as exporters write it
        // The port goes first, so that a bad one leaves host as it was.
        if (std::string problem = ParsePort(text.substr(1), port); !problem.empty()) return problem;
        host.clear();
        return {};
    }
    HostAndPort parsed;
    if (std::string problem = ParseHostAndPort(text, parsed); !problem.empty()) return problem;
    if (!parsed.port) return "listen address " + Quoted(text) + " needs a port, as 127.0.0.1:9470";
    // Unlike a unit's host, the listen host is kept without brackets: "[::1]:9470" gives "::1".
    // The brackets are certain to come in a pair, since CheckHost has accepted them.
    host = parsed.host.starts_with('[') ? parsed.host.substr(1, parsed.host.size() - 2) : parsed.host;
    port = *parsed.port;
    return {};
}

}  // namespace kx70
