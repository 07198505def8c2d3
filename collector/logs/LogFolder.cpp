/*
 * Checks, makes and syncs the folder above all units' logs; the check returns its reason as text,
 * while the other two report failures in the journal.
 */
#include "collector/logs/LogFolder.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "collector/journal/Journal.h"
#include "platform/Errors.h"
#include "platform/LockedFile.h"

namespace kx70 {

std::string CheckLogFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code failed;
    // Climbs to the nearest part that exists: for /var/log/a/b with only /var/log there, it stops
    // at /var/log. A relative path such as logs/a can run out of parents and end empty, which
    // stands for the current folder.
    fs::path existing = folder;
    while (!fs::exists(existing, failed) && existing.has_relative_path()) existing = existing.parent_path();
    if (existing.empty()) existing = ".";
    const bool made = fs::path(folder) != existing;
    if (!fs::is_directory(existing, failed))
        return "log folder " + folder + (made ? " cannot be made: " + existing.string() + " is not a folder" : " is not a folder");
    // mkdtemp replaces the X's in place, so probe then holds the name of the folder made, which
    // rmdir needs; the unique name keeps the probe from hitting an existing entry.
    std::string probe = (existing / ".kx70d-check-XXXXXX").string();
    if (::mkdtemp(probe.data()) == nullptr)
        return "log folder " + folder + (made ? " cannot be made: " : " cannot be written: ") + SystemErrorText(errno);
    ::rmdir(probe.c_str());
    return {};
}

void MakeLogFolder(const std::string& folder) {
    if (!folder.empty() && !QDir().mkpath(QFile::decodeName(folder.c_str())))
        WriteJournal(JournalLevel::Error, "log folder " + folder + " cannot be created; log lines are lost until it exists");
}

void WriteOutLogFolder(const std::string& folder) {
    if (folder.empty()) return;
    try {
        SyncFileSystemOf(folder);
    } catch (const EInOutError& error) {
        if (error.ErrorCode() != ENOENT)
            WriteJournal(JournalLevel::Error, "log folder " + folder + ": cannot write the logs out to the device: " +
                         SystemErrorText(error.ErrorCode()));
    }
}

}  // namespace kx70
