#pragma once
// The main window as a user has it after start-up, for the benchmarks: created in a fresh
// temporary folder, FormCreate run, shown on the offscreen platform.
#include <QWidget>
#include <memory>

#include "support/WindowFixture.h"

namespace kx70::bench {

std::unique_ptr<test::WindowFixture> StartedWindow();

// Shows the window and handles events until it is exposed and its first paint is done.
void ShowAndPaint(QWidget& window);

}  // namespace kx70::bench
