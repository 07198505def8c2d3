#pragma once
// kx70d's daily log files as the process tests see them: their bytes and lines, today's
// name, and a wait for lines woken by inotify.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kx70::test {

inline std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::size_t LineCount(const std::string& path) {
    const std::string bytes = Bytes(path);
    std::size_t count = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++count;
    return count;
}

// Waits until the file holds at least count lines, woken by changes in its folder and the
// folder above (which the folder itself may yet be created in).
inline bool WaitForLines(const std::string& path, std::size_t count, std::chrono::milliseconds bound) {
    namespace fs = std::filesystem;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const fs::path folder = fs::path(path).parent_path();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool folderWatched = false;
    bool found = false;
    ::inotify_add_watch(watch, folder.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    while (!found) {
        if (!folderWatched)
            folderWatched = ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) >= 0;
        found = LineCount(path) >= count;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (found || left.count() <= 0) break;
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    ::close(watch);
    return found;
}

inline std::string TodaysLog(const std::string& folder) {
    char day[9];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return folder + "/KX70d" + day + ".txt";
}

}  // namespace kx70::test
