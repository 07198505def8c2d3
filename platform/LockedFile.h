#pragma once
// A file that this program writes and no other instance may take meanwhile (the data
// log, the scratch copy of the document). Failures raise EInOutError with the mapped text.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <string_view>

namespace kx70 {

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();  // releases without checks; call Close() to learn the outcome
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens or creates path for reading and writing, takes an exclusive lock without
    // waiting, and only then empties it: a file another instance holds is never emptied.
    // Writes never wait either: a pipe or device that cannot take them fails them.
    static LockedFile CreateExclusive(const std::string& path);

    // Opens or creates path for appending and takes an exclusive lock without waiting;
    // the file keeps what it holds (kx70d's daily logs). Every write goes to its end.
    static LockedFile OpenForAppend(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Appends all bytes at once. On failure the file is cut back to its former size
    // where the system allows it, so no partial piece stays behind.
    void Write(std::string_view bytes);

    // Empties the file; the next write starts at its beginning.
    void Truncate();

    std::uint64_t Size() const;

    // The file holds bytes and its last one is no line feed: a line was left unfinished.
    bool EndsMidLine() const;

    // The open file is still the one its path names: not removed, renamed or replaced.
    bool StillAtPath() const;

    enum class Durability { SyncToDisk, LeaveToSystem };

    // Releases the file and checks the outcome; with SyncToDisk everything is written out
    // to the device first (the data log), a scratch copy may leave that to the system.
    void Close(Durability durability = Durability::SyncToDisk);

private:
    // Takes fd over; raises EInOutError when it cannot be looked at.
    LockedFile(int fd, std::string path);
    int fd_ = -1;
    std::string path_;
    // What the open file is, as when it was opened.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
};

// Writes out to the device everything written so far on the file system that holds path:
// one call for many files closed with LeaveToSystem, where a sync per file would cost a
// device round trip each. Raises EInOutError.
void SyncFileSystemOf(const std::string& path);

}  // namespace kx70
