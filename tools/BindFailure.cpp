/*
 * Builds the message in steps: the address and port, the system's words for the error, then advice
 * picked by errno where there is some to give.
 */
#include "tools/BindFailure.h"

#include <cerrno>
#include <cstring>

#include "tools/UnitOptions.h"

namespace kx70::unit {

std::string BindFailureText(std::string_view address, int port, int error, std::string_view programPath) {
    std::string text = "cannot listen on " + HostAndPort(address, port);
    // Leaves before strerror, which would describe 0 as success.
    if (error == 0) return text + ".";
    text += ": " + std::string(std::strerror(error));

    switch (error) {
    case EACCES:
    case EPERM:
        // The capability only matters below 1024: port 80 gets the setcap hint, port 8080 just the
        // error text.
        if (port < 1024)
            return text + ".\nPorts below 1024 need root or the cap_net_bind_service capability. Grant it once with:\n"
                          "  sudo setcap cap_net_bind_service=+ep " + std::string(programPath) +
                   "\n(a rebuilt binary needs it again), or run kx70-unit as root.";
        return text + ".";
    case EADDRINUSE:
        return text + ".\nAnother program, perhaps another kx70-unit, listens there. Stop it, or choose another "
                      "--address (any 127.x.y.z works).";
    case EADDRNOTAVAIL:
        return text + ".\nThat address does not belong to this machine; use a loopback address such as 127.0.0.70.";
    default:
        return text + ".";
    }
}

}  // namespace kx70::unit
