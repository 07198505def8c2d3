#pragma once
// Makes a file's next close fail: the descriptor this process holds on the file is closed
// behind its owner's back, so the owner's own flush and close meet EBADF.
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace kx70::test {

inline bool CloseDescriptorBehindTheBack(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    int victim = -1;
    while (const dirent* entry = ::readdir(fds)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::string(target) == resolved) victim = std::atoi(entry->d_name);
    }
    ::closedir(fds);
    return victim >= 0 && ::close(victim) == 0;
}

}  // namespace kx70::test
