// Program entry: the application object, the main window, the event loop.
#include <QApplication>

#include "TerminationSignals.h"
#include "ui/Application.h"
#include "ui/KX70u1.h"
#include "ui/QtLocale.h"
#include "ui/QtMessageBoxes.h"

namespace {

// Parameters as the process received them, before Qt takes out its own options; an empty
// parameter is none.
int CountCommandLineParams(int argc, char* argv[]) {
    int count = 0;
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && argv[i][0] != '\0') ++count;
    return count;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int commandLineParams = CountCommandLineParams(argc, argv);
    QApplication qtApplication(argc, argv);

    kx70::QtMessageBoxes boxes;
    kx70::KX70Application application(boxes, QCoreApplication::applicationName().toStdString());
    kx70::WindowSeams seams;
    seams.locale = kx70::SystemLocaleSettings();
    seams.commandLineParams = commandLineParams;

    kx70::TKX70f1 window(application, seams);
    TerminationSignals terminationSignals(&window);
    application.Guard([&window] { window.FormCreate(); });
    window.show();
    const int exitCode = QApplication::exec();
    application.Guard([&window] { window.FormDestroy(); });
    application.ShowPendingErrors();
    return exitCode;
}
