// Program entry: the application object, the main window, the event loop.
#include <QApplication>

#include "TerminationSignals.h"
#include "core/CommandLine.h"
#include "ui/Application.h"
#include "ui/KX70u1.h"
#include "ui/QtLocale.h"
#include "ui/QtMessageBoxes.h"

int main(int argc, char* argv[]) {
    // Counted before Qt takes its own options out of argv.
    const int commandLineParams = kx70::CountCommandLineParams(argc, argv);
    QApplication qtApplication(argc, argv);

    kx70::QtMessageBoxes boxes;
    kx70::KX70Application application(boxes, QCoreApplication::applicationName().toStdString());
    kx70::WindowSeams seams;
    seams.locale = kx70::SystemLocaleSettings();
    seams.commandLineParams = commandLineParams;

    kx70::TKX70f1 window(application, seams);
    TerminationSignals terminationSignals(window, application);
    application.Guard([&window] { window.FormCreate(); });
    // A signal while the start-up notice was open ends the program before the window shows.
    int exitCode = 0;
    if (!terminationSignals.Received()) {
        window.show();
        exitCode = QApplication::exec();
    }
    application.Guard([&window] { window.FormDestroy(); });
    application.ShowPendingErrors();
    return exitCode;
}
