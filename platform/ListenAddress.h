#pragma once
// Listening addresses: how they are written, and whether one can be had.
#include <string>
#include <string_view>

namespace kx70 {

// "127.0.0.70:80", "[::1]:80" for an IPv6 address, ":80" for every interface (an empty host).
std::string HostAndPort(std::string_view host, int port);

// A socket listening for TCP connections, or why there is none.
struct ListeningSocket {
    int fd = -1;     // the caller's to close
    int port = 0;    // the port it got, also when 0 was asked
    int error = 0;   // errno of the failure when fd is -1; EADDRNOTAVAIL for a name that does not resolve
};

// Listens on host:port with a backlog of that many connections. host: an IPv4 or IPv6 address
// without brackets, or a name; empty or "::" means every interface, IPv6 and IPv4 on one socket
// (IPv4 alone where the system has no IPv6). SO_REUSEADDR lets a restart bind at once while
// connections of the last run wait out TIME_WAIT; a port another program listens on is still
// refused with EADDRINUSE.
ListeningSocket OpenListeningSocket(const std::string& host, int port, int backlog);

// Binds a plain socket to host:port (host: an IPv4 or IPv6 address without brackets, or a
// name) with SO_REUSEADDR, as a listener that binds again at once, and lets it go again. It
// tells why a server whose own bind reports no reason cannot have the port. Returns 0 when
// that worked, else the errno of the failure; EADDRNOTAVAIL for a name that does not resolve.
int TryPlainBind(const std::string& host, int port);

}  // namespace kx70
