/*
 * Splits an http address into host, port and path, and puts these together again as a Host header
 * value or as the address to connect to. Splitting works from the outside in: the scheme, the
 * fragment, the path and query, and the user name come off first, and what is left is divided into
 * host and port. A step that fails yields an empty optional, which is passed straight up, so a
 * caller never sees half-filled parts.
 */
#include "fetch/HttpUrl.h"

#include <algorithm>

namespace kx70 {

namespace {

constexpr std::string_view kSchemeEnd = "://";

bool IsBlankOrControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
}

std::optional<std::uint16_t> ParsePort(std::string_view digits) {
    if (digits.empty()) return 80;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value enters the next round at 65535 at most and a long run
        // of digits cannot overflow it.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Host and port from "host", "host:port", "[v6]" or "[v6]:port".
std::optional<HttpUrl> SplitHostAndPort(std::string_view hostAndPort) {
    std::string_view host;
    std::string_view afterHost;
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const auto close = hostAndPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // Cutting at the bracket keeps the colons of an IPv6 address apart from the port's:
        // "[::1]:8080" gives "[::1]" and ":8080".
        host = hostAndPort.substr(0, close + 1);
        afterHost = hostAndPort.substr(close + 1);
    } else {
        const auto colon = hostAndPort.find(':');
        host = hostAndPort.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view() : hostAndPort.substr(colon);
    }
    if (host.empty() || host == "[]") return std::nullopt;
    if (!afterHost.empty() && afterHost.front() != ':') return std::nullopt;
    // "host" and "host:" both hand over empty digits and so get port 80.
    const auto port = ParsePort(afterHost.empty() ? afterHost : afterHost.substr(1));
    if (!port) return std::nullopt;
    HttpUrl url;
    url.host = std::string(host);
    url.port = *port;
    return url;
}

}  // namespace

bool HasHttpScheme(std::string_view url) {
    const auto end = url.find(':');
    if (end != 4) return false;
    // Setting bit 0x20 lowers a capital letter: 'H' (0x48) becomes 'h' (0x68).
    return std::equal(url.begin(), url.begin() + 4, "http",
                      [](char a, char b) { return (a | 0x20) == b; });
}

std::optional<HttpUrl> SplitHttpUrl(std::string_view url) {
    if (!HasHttpScheme(url) || url.substr(4, kSchemeEnd.size()) != kSchemeEnd) return std::nullopt;
    if (std::any_of(url.begin(), url.end(), IsBlankOrControl)) return std::nullopt;
    std::string_view rest = url.substr(4 + kSchemeEnd.size());
    rest = rest.substr(0, rest.find('#'));  // a fragment never goes out

    // npos is the largest value, so min picks the earlier mark even when one is missing.
    const auto authorityEnd = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view target = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user names are never sent

    auto parts = SplitHostAndPort(authority);
    if (!parts) return std::nullopt;
    parts->path = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return parts;
}

std::string HostHeaderValue(const HttpUrl& url) {
    return url.port == 80 ? url.host : url.host + ":" + std::to_string(url.port);
}

std::string ConnectionUrl(const HttpUrl& url) {
    return "http://" + url.host + ":" + std::to_string(url.port) + url.path;
}

}  // namespace kx70
