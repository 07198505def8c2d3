#include "platform/DescriptorLimit.h"

#include <cerrno>
#include <sys/resource.h>

#include "platform/Errors.h"

namespace kx70 {

std::string RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "cannot learn the open files limit: " + SystemErrorText(errno);
    if (limit.rlim_cur == limit.rlim_max) return {};
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return {};
    return "cannot raise the open files limit from " + std::to_string(before) + " to " +
           std::to_string(limit.rlim_max) + ": " + SystemErrorText(errno);
}

}  // namespace kx70
