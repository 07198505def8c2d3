#include "platform/ListenAddress.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace kx70 {

std::string HostAndPort(std::string_view host, int port) {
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
            if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0) error = errno;
        }
    }
    freeaddrinfo(found);
    return error;
}

}  // namespace kx70
