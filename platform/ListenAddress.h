#pragma once
// Listening addresses: how they are written, and whether one can be had.
#include <string>
#include <string_view>

namespace kx70 {

// "127.0.0.70:80", or "[::1]:80" for an IPv6 address.
std::string HostAndPort(std::string_view host, int port);

// cpp-httplib sets SO_REUSEPORT, so a second server on the same address and port would bind
// without error and take half of the connections; a plain bind first finds the port in use,
// and tells why it cannot be had.
// Binds a plain socket to host:port (host: an IPv4 or IPv6 address without brackets, or a
// name) and lets it go again. Returns 0 when that worked, else the errno of the failure;
// EADDRNOTAVAIL for a name that does not resolve.
int TryPlainBind(const std::string& host, int port);

}  // namespace kx70
