#pragma once
// A main window for a test, with recorded message boxes and a fixed clock, working in a
// fresh temporary folder that is the current directory while the fixture lives.
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "support/FixedClock.h"
#include "support/RecordingBoxes.h"
#include "ui/Application.h"
#include "ui/KX70u1.h"

namespace kx70::test {

struct WindowOptions {
    LocaleSettings locale;
    int commandLineParams = 0;
    std::string defaultTitle = "kx70";
};

class WindowFixture {
public:
    explicit WindowFixture(WindowOptions options = {});
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    RecordingBoxes boxes;
    FixedClock clock;
    KX70Application app;

    TKX70f1& Window() { return *window_; }
    QString Folder() const { return folder_.path(); }  // also the current directory

    // Writes a file in the folder, bytes as given.
    void WriteFile(const std::string& name, const std::string& bytes) const;

private:
    QTemporaryDir folder_;
    QString previousDir_;
    std::unique_ptr<TKX70f1> window_;
};

}  // namespace kx70::test
