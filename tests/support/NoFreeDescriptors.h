#pragma once
// Takes every file descriptor this process may still open, for the life of the object,
// so the next socket or file cannot be opened (EMFILE). The limit binds the superuser too.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kx70::test {

class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Only the gaps below the highest open descriptor are left to fill.
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(HighestOpen() + 1);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    }
    ~NoFreeDescriptors() {
        for (const int fd : fillers_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    static int HighestOpen() {
        int highest = 2;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(fds))
                if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(fds);
        }
        return highest;
    }

    rlimit saved_{};
    std::vector<int> fillers_;
};

}  // namespace kx70::test
