#include "collector/logs/UnitLog.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "collector/journal/Journal.h"
#include "collector/history/DailyLogName.h"
#include "platform/Errors.h"

namespace kx70 {

namespace {

constexpr std::string_view kFilePrefix = "KX70d";
constexpr std::string_view kFileSuffix = ".txt";

std::string ProblemText(const EInOutError& error) {
    if (error.ErrorCode() == EWOULDBLOCK) return "taken by another process";
    return SystemErrorText(error.ErrorCode());
}

}  // namespace

UnitLog::UnitLog(std::string unitName, std::string unitFolder, TellNews tell)
    : unitName_(std::move(unitName)), unitFolder_(std::move(unitFolder)), tell_(std::move(tell)) {}

UnitLog::~UnitLog() { Close(); }

std::string UnitLog::FileFor(const std::string& timeStamp) const {
    return unitFolder_ + "/" + std::string(kFilePrefix) + timeStamp.substr(0, 8) + std::string(kFileSuffix);
}

std::optional<std::chrono::sys_days> UnitLog::DayOfFileName(std::string_view name) { return DayOfDailyLogName(name); }

UnitLog::Deletion UnitLog::DeleteDaysBefore(std::chrono::sys_days firstKept) {
    namespace fs = std::filesystem;
    Deletion deletion;
    const auto failed = [&deletion](const std::string& path, const std::error_code& error) {
        if (deletion.failed++ == 0) deletion.firstFailure = path + ": " + SystemErrorText(error.value());
    };
    std::error_code walking;
    fs::directory_iterator entries(unitFolder_, walking);
    if (walking == std::errc::no_such_file_or_directory) return deletion;  // nothing logged yet
    for (; !walking && entries != fs::directory_iterator(); entries.increment(walking)) {
        std::error_code error;
        // A link or a folder of that name is someone else's.
        if (entries->is_symlink(error) || !entries->is_regular_file(error)) continue;
        const std::optional<std::chrono::sys_days> day = DayOfFileName(entries->path().filename().native());
        if (!day || *day >= firstKept) continue;
        const std::string path = entries->path().string();
        if (file_.IsOpen() && file_.Path() == path) Close();  // a clock set far forward
        if (fs::remove(path, error))
            ++deletion.deleted;
        else if (error)
            failed(path, error);
    }
    if (walking) failed(unitFolder_, walking);
    return deletion;
}

bool UnitLog::Write(const std::string& line) {
    const std::string path = FileFor(line);
    try {
        writeLine(path, line);
    } catch (const EInOutError& error) {
        file_ = LockedFile();  // dropped: the next line tries afresh
        tellFailure(path, ProblemText(error));
        return false;
    }
    if (!failure_.empty()) {
        failure_.clear();
        tell(UnitNews::Kind::LogWriting, "log " + path + ": writing again");
    }
    return true;
}

void UnitLog::writeLine(const std::string& path, const std::string& line) {
    // A new day, or a file that was removed or renamed (rotation), is closed and opened anew.
    if (file_.IsOpen() && (file_.Path() != path || !file_.StillAtPath())) Close();
    if (!file_.IsOpen()) {
        // The whole path, as at start: a log folder removed while running is made again
        // rather than losing lines until someone notices.
        std::error_code made;
        std::filesystem::create_directories(unitFolder_, made);
        if (made) throw EInOutError::FromErrno(made.value(), unitFolder_);
        file_ = LockedFile::OpenForAppend(path);
        startFreshLine_ = file_.EndsMidLine();
    }
    file_.Write((startFreshLine_ ? "\r\n" : "") + line + "\r\n");
    startFreshLine_ = false;
}

void UnitLog::tellFailure(const std::string& path, const std::string& problem) {
    if (problem == failure_) return;
    failure_ = problem;
    tell(UnitNews::Kind::LogFailed,
         "log " + path + ": cannot write: " + problem + "; lines are lost until writing works again");
}

void UnitLog::tell(UnitNews::Kind kind, const std::string& text) {
    tell_(UnitNews{kind, ReadOutcome::Ok, unitName_, "unit " + unitName_ + ": " + text});
}

void UnitLog::Close() {
    if (!file_.IsOpen()) return;
    const std::string path = file_.Path();
    try {
        // No sync per file: with many units that is a device round trip each on the event
        // loop. The collector writes the whole log folder out once when it stops.
        file_.Close(LockedFile::Durability::LeaveToSystem);
    } catch (const EInOutError& error) {
        tell(UnitNews::Kind::LogFailed, "log " + path + ": cannot close: " + ProblemText(error));
    }
}

}  // namespace kx70
