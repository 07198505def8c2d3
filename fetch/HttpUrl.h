#pragma once
// The parts of an "http://" address, split by the usual URL rules. We split it ourselves
// rather than leave it to curl: curl would guess a host where none is given
// ("http:///temper.xml" becomes host "temper.xml"), and would send a user name found in
// the address as credentials.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx70 {

struct HttpUrl {
    std::string host;  // an IPv6 address keeps its brackets
    std::uint16_t port = 80;
    std::string path;  // what the request line asks for: path and query, never empty
};

// Nothing when the text is no http address with a host: another scheme, an empty host,
// a bad port, or blanks and control characters anywhere.
std::optional<HttpUrl> SplitHttpUrl(std::string_view url);

// True when the text names the http scheme, in any letter case.
bool HasHttpScheme(std::string_view url);

// The Host header's value: the host, and ":" + port when the port is not 80.
std::string HostHeaderValue(const HttpUrl& url);

// What curl is told to connect to, and to resolve a relative redirection against. The
// request line's target is given to curl apart, so it goes out exactly as split.
std::string ConnectionUrl(const HttpUrl& url);

}  // namespace kx70
