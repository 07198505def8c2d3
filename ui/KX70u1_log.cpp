// The data log: open from the start to the stop of repeated reading while "Save data to
// file" is ticked. Each line goes to the file with its own write, so a program that is
// killed loses no line already logged.
#include <QCheckBox>

#include "core/DataLogName.h"
#include "ui/KX70u1.h"

namespace kx70 {

void TKX70f1::OpenDataLog() {
    FDataFile = LockedFile::CreateExclusive(DataLogFileName(cbFixedname->isChecked(), MakeTimeStamp()));
    FLogging = true;
}

void TKX70f1::CloseDataLog() {
    if (!FLogging) return;
    FLogging = false;  // first, so that a failed close still ends logging
    FDataFile.Close();
}

void TKX70f1::WriteDataLogLine(const std::string& line) { FDataFile.Write(line + "\r\n"); }

}  // namespace kx70
