/*
 * Reads the open files limit, sets its soft value to the hard one, and turns a failed system call
 * into text.
 */
#include "platform/DescriptorLimit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace kx70 {

std::string RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("cannot learn the open files limit: ") + ::strerrordesc_np(errno);
    if (limit.rlim_cur == limit.rlim_max) return {};
    // Kept for the message, since the next line overwrites the soft limit.
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return {};
    return "cannot raise the open files limit from " + std::to_string(before) + " to " +
std::to_string(limit.rlim_max) + ": " +
           ::strerrordesc_np(errno);
}

}  // namespace kx70
