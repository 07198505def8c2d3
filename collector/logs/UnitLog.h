#pragma once
// One unit's daily log: FOLDER/NAME/KX70dYYYYMMDD.txt, the day taken from each line's own
// time stamp. Lines are the window's log lines with CR LF, each written whole at the end
// of the file, which is held with an exclusive lock like the window's log. A restart adds
// to the day's file; a file left with an unfinished line gets the next line on a fresh one.
//
// When a line cannot be written (disk full, folder unwritable, file taken or unwritable) the
// line is lost, counted by the caller, and the journal is told why once; the file is dropped
// and opened again for the next line, so logging resumes by itself once writing works.
//
// Old days' files can be deleted (retention): only files named as this class names them, in
// the unit's own folder.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "collector/journal/UnitNews.h"
#include "platform/LockedFile.h"

namespace kx70 {

class UnitLog {
public:
    // unitFolder is FOLDER/NAME; it is created when missing, with FOLDER. tell takes the
    // news of lines lost and of writing again.
    UnitLog(std::string unitName, std::string unitFolder, TellNews tell);
    ~UnitLog();
    UnitLog(const UnitLog&) = delete;
    UnitLog& operator=(const UnitLog&) = delete;

    // line is a log line without its line end, starting with its 14-digit time stamp.
    // False when it could not be written.
    bool Write(const std::string& line);

    // Closes the open file, leaving the writing out to the device to the system; the next
    // line opens it again (after log rotation, SIGHUP). A failure is told in the journal.
    void Close();

    std::string FileFor(const std::string& timeStamp) const;

    struct Deletion {
        int deleted = 0;
        int failed = 0;
        std::string firstFailure;  // "PATH: why", for the journal
    };
    // Deletes the daily files of days before firstKept; any other file stays.
    Deletion DeleteDaysBefore(std::chrono::sys_days firstKept);

    // The day a file name stands for, when it is a daily file's name ("KX70d20261024.txt").
    static std::optional<std::chrono::sys_days> DayOfFileName(std::string_view name);

private:
    void writeLine(const std::string& path, const std::string& line);
    void tellFailure(const std::string& path, const std::string& problem);

    void tell(UnitNews::Kind kind, const std::string& text);

    std::string unitName_;
    std::string unitFolder_;
    TellNews tell_;
    LockedFile file_;
    bool startFreshLine_ = false;
    std::string failure_;  // the problem last told, empty while writing works
};

}  // namespace kx70
