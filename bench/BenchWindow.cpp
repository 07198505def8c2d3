#include "BenchWindow.h"

#include <QCoreApplication>
#include <QWindow>
#include <stdexcept>

namespace kx70::bench {

std::unique_ptr<test::WindowFixture> StartedWindow() {
    // A command line parameter keeps the welcome notice away.
    auto fixture = std::make_unique<test::WindowFixture>(test::WindowOptions{{}, 1, "kx70"});
    fixture->app.Guard([&] { fixture->Window().FormCreate(); });
    ShowAndPaint(fixture->Window());
    if (!fixture->boxes.Shown().empty()) throw std::runtime_error("start-up showed a box: " + fixture->boxes.Shown()[0].text);
    return fixture;
}

void ShowAndPaint(QWidget& window) {
    window.show();
    for (int round = 0; window.windowHandle() == nullptr || !window.windowHandle()->isExposed(); ++round) {
        if (round == 1000) throw std::runtime_error("the window is not exposed");
        QCoreApplication::processEvents();
    }
    // The first paint is posted on exposure.
    QCoreApplication::processEvents();
}

}  // namespace kx70::bench
