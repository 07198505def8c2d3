#include "platform/ListenAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/UniqueFd.h"

namespace kx70 {

namespace {

// Asks the system, since a request for port 0 lets it choose one. Gives 0 when the address cannot
// be read.
int BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

ListeningSocket ListenOn(const sockaddr* address, socklen_t length, int backlog) {
    UniqueFd fd(socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) return {.error = errno};
    const int yes = 1;
    const int no = 0;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Every interface means IPv4 too, whatever the system's default for IPv6 sockets.
    if (address->sa_family == AF_INET6 &&
        IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, &in6addr_any))
        setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (bind(fd.Get(), address, length) != 0 || listen(fd.Get(), backlog) != 0) return {.error = errno};
    const int port = BoundPort(fd.Get());
    return {.fd = fd.Release(), .port = port};
}

ListeningSocket ListenOnEveryInterface(int port, int backlog) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    ListeningSocket both = ListenOn(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, backlog);
    // Only a missing IPv6 leads on to IPv4. Success and other failures, such as a port in use,
    // return as they are.
    if (both.error != EAFNOSUPPORT) return both;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    return ListenOn(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, backlog);
}

}  // namespace

std::string HostAndPort(std::string_view host, int port) {
    // A colon marks an IPv6 address, whose brackets keep the port apart: "::" and 80 give
    // "[::]:80".
    std::string text = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    return text + ":" + std::to_string(port);
}

int TryPlainBind(const std::string& host, int port) {
    addrinfo hints{};  // any family: the host's own form says IPv4 or IPv6
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return EADDRNOTAVAIL;

    int error = 0;
    {
        UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.Get() < 0) {
            error = errno;
        } else {
            int yes = 1;
            setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // a server just stopped leaves TIME_WAIT
            // SO_REUSEPORT stays unset here: sharing needs it on both sockets, so a server already
            // listening there makes this bind fail.
            if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0) error = errno;
        }
    }
    freeaddrinfo(found);
    return error;
}

ListeningSocket OpenListeningSocket(const std::string& host, int port, int backlog) {
    // Handled before resolving, because only this path can fall back to IPv4.
    if (host.empty() || host == "::") return ListenOnEveryInterface(port, backlog);
    addrinfo hints{};  // any family: the host's own form says IPv4 or IPv6
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return {.error = EADDRNOTAVAIL};
    ListeningSocket listening = ListenOn(found->ai_addr, found->ai_addrlen, backlog);
    // ListenOn reads the address from this list, so it is freed only afterwards.
    freeaddrinfo(found);
    return listening;
}

}  // namespace kx70
