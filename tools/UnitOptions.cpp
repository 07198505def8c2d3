/*
 * Turns the command line into a filled-in UnitOptions or a single error message. The parser walks
 * the arguments once, splits off a value given with "=", and handles the flags first. What remains
 * is looked up in a table of numeric options, with the address as the one special case. The first
 * error ends the parsing, and options read before it stay in the result, so callers must check the
 * error before using them.
 */
#include "tools/UnitOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

namespace kx70::unit {
namespace {

// Ties an option's name to the member it sets and its inclusive range, so a numeric option needs
// only a table row to be parsed and checked.
struct NumberOption {
    std::string_view name;
    int UnitOptions::*field;
    int min;
    int max;
};

constexpr NumberOption kNumberOptions[] = {
    {"--port", &UnitOptions::port, 1, 65535},
    {"--sensors", &UnitOptions::sensors, 1, kMaxSensors},
    {"--delay-ms", &UnitOptions::delayMs, 0, 60000},
    {"--status", &UnitOptions::status, 100, 599},
    {"--fail-every", &UnitOptions::failEvery, 1, 1000000},
    {"--swing", &UnitOptions::swing, 1, 20},
};

// Accepts text only if all of it is a number in range: "80" passes, while "80x" stops early and "
// 80" or "+80" doesn't parse. A number too large for int fails through ec.
std::optional<int> WholeNumber(std::string_view text, int min, int max) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || value < min || value > max) return std::nullopt;
    return value;
}

// The buffer's 16 bytes fit an IPv6 address, the larger of the two. Host names such as "localhost"
// are refused, as nothing is resolved.
bool IsIpAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

ParsedOptions ParseUnitOptions(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        // Splits at the first "=" only. "--port=" yields an empty value, not a missing one, so the
        // next argument isn't taken and the number check rejects it.
        if (auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }

        if (name == "--help" || name == "-h" || name == "--percent") {
            if (value) return fail("option " + Quoted(name) + " takes no value");
            if (name == "--percent") parsed.options.percent = true;
            else parsed.showHelp = true;
            // Parsing goes on after --help, so a bad argument later on still gives an error.
            continue;
        }

        const NumberOption* number = nullptr;
        for (const auto& option : kNumberOptions)
            if (option.name == name) number = &option;
        if (!number && name != "--address") {
            if (name.starts_with("-")) return fail("unknown option " + Quoted(name));
            return fail("unexpected argument " + Quoted(name));
        }

        if (!value) {
            if (i + 1 == args.size()) return fail("option " + Quoted(name) + " needs a value");
            // Takes the next argument whatever it looks like: in "--port --percent" the second
            // word becomes the port's value and is refused.
            value = args[++i];
        }

        if (!number) {
            parsed.options.address = std::string(*value);
            if (!IsIpAddress(parsed.options.address))
                return fail("--address: " + Quoted(*value) + " is not an IPv4 or IPv6 address");
            continue;
        }
        auto whole = WholeNumber(*value, number->min, number->max);
        if (!whole)
            return fail(std::string(name) + ": " + Quoted(*value) + " is not a whole number from " +
                        std::to_string(number->min) + " to " + std::to_string(number->max));
        // A repeated option overwrites the earlier value, so the last one counts.
        parsed.options.*(number->field) = *whole;
    }
    return parsed;
}

std::string UnitUsage() {
    return "Usage: kx70-unit [options]\n"
           "A simulated sensor unit: serves /temper.xml over HTTP, as KX70 reads it.\n"
           "\n"
           "  --address ADDR     listen address (default 127.0.0.70; any 127.x.y.z works)\n"
           "  --port N           listen port (default 80, the port KX70 asks)\n"
           "  --sensors N        number of sensors, 1 to 9 (default 4)\n"
           "  --percent          the last sensor reports humidity in percent ('45.3 %')\n"
           "  --delay-ms N       wait N milliseconds before each answer (0 to 60000)\n"
           "  --status CODE      answer every request with this status and a small page\n"
           "  --fail-every N     answer every Nth request with status 500\n"
           "  --swing N          values swing N times as far around their means (1 to 20)\n"
           "  --help             show this help\n"
           "\n"
           "Port 80 needs root or the cap_net_bind_service capability:\n"
           "  sudo setcap cap_net_bind_service=+ep \"$(command -v kx70-unit)\"\n"
           "One line per request goes to standard output. Ctrl+C or SIGTERM stops the unit.\n";
}

}  // namespace kx70::unit
