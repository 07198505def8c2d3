#include "platform/LockedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Errors.h"

namespace kx70 {

LockedFile::~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
}

LockedFile::LockedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int err = errno;
        ::close(std::exchange(fd_, -1));
        throw EInOutError::FromErrno(err, path_);
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
    regular_ = S_ISREG(info.st_mode);
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      regular_(other.regular_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        regular_ = other.regular_;
    }
    return *this;
}

LockedFile LockedFile::CreateExclusive(const std::string& path) {
    // Non-blocking, so that a named pipe or a device in the file's place can never hold the
    // window: a write it cannot take at once fails (EAGAIN) instead of waiting. Regular
    // files ignore the flag.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) throw EInOutError::FromErrno(errno, path);
    LockedFile file(fd, path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw EInOutError::FromErrno(errno, path);
    // A character device (a terminal, /dev/full) cannot be cut; that is no failure.
    if (file.regular_ && ::ftruncate(fd, 0) != 0) throw EInOutError::FromErrno(errno, path);
    return file;
}

LockedFile LockedFile::OpenForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw EInOutError::FromErrno(errno, path);
    LockedFile file(fd, path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw EInOutError::FromErrno(errno, path);
    return file;
}

void LockedFile::Write(std::string_view bytes) {
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            if (before >= 0 && ::ftruncate(fd_, before) == 0) ::lseek(fd_, before, SEEK_SET);
            throw EInOutError::FromErrno(err, path_);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void LockedFile::Truncate() {
    if (::ftruncate(fd_, 0) != 0) throw EInOutError::FromErrno(errno, path_);
}

std::uint64_t LockedFile::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool LockedFile::EndsMidLine() const {
    const std::uint64_t size = Size();
    char last = '\n';
    if (size == 0 || ::pread(fd_, &last, 1, static_cast<off_t>(size - 1)) != 1) return false;
    return last != '\n';
}

bool LockedFile::StillAtPath() const {
    // The open file's identity never changes: only the path is looked at, once a line.
    struct stat named {};
    if (fd_ < 0 || ::stat(path_.c_str(), &named) != 0) return false;
    return named.st_dev == device_ && named.st_ino == inode_;
}

void LockedFile::Close(Durability durability) {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    int err = 0;
    // Devices that cannot be synced (EINVAL, EROFS on special files) are no failure.
    if (durability == Durability::SyncToDisk && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) throw EInOutError::FromErrno(err, path_);
}

void SyncFileSystemOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInOutError::FromErrno(errno, path);
    const int err = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0) throw EInOutError::FromErrno(err, path);
}

}  // namespace kx70
