#include "platform/IniFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Errors.h"
#include "platform/IniText.h"
#include "platform/IntegerConversion.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"

namespace kx70 {

namespace {

constexpr std::size_t kMaxValueLength = 1023;

bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The file's bytes; empty when there is no such file; nothing when it cannot be read.
// Opened without waiting so that a named pipe in its place cannot hang the program.
std::optional<std::string> ReadFileOrEmpty(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    if (!IsRegularFile(file.Get())) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const auto count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

bool WriteAllAtStart(int fd, std::string_view bytes) {
    return ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// Makes room for size bytes before anything is overwritten, so that a full disk or a
// file size limit fails here and not halfway through the new content.
bool ReserveSize(int fd, std::size_t oldSize, std::size_t size) {
    if (size <= oldSize) return true;
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return true;
    return errno == EOPNOTSUPP && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Overwrites the file's content; on failure puts the old content back.
bool ReplaceContent(int fd, std::string_view oldContent, std::string_view newContent) {
    if (ReserveSize(fd, oldContent.size(), newContent.size()) && WriteAllAtStart(fd, newContent) &&
        ::ftruncate(fd, static_cast<off_t>(newContent.size())) == 0)
        return true;
    WriteAllAtStart(fd, oldContent);
    [[maybe_unused]] const auto ignored = ::ftruncate(fd, static_cast<off_t>(oldContent.size()));
    return false;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const auto content = ReadFileOrEmpty(path_).value_or(std::string());
    const auto value = FindIniValue(content, section, key).value_or(defaultValue);
    // A character the cut would split is left out whole: its first bytes alone would read
    // as other characters and grow when written back.
    return std::string(value.substr(0, Utf8CutLength(value, kMaxValueLength)));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    auto text = ReadString(section, key, "");
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) text = "$" + text.substr(2);
    return StrToIntOrNone(text).value_or(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) throw EIniFileException(path_);
    // A file that exists but cannot be read is never overwritten.
    const auto content = ReadFileOrEmpty(path_);
    if (!content) throw EIniFileException(path_);
    const auto updated = WithIniValue(*content, section, key, value);
    UniqueFd file(::open(path_.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.Get() < 0 || !IsRegularFile(file.Get()) || !ReplaceContent(file.Get(), *content, updated) ||
        !file.Close())
        throw EIniFileException(path_);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

}  // namespace kx70
