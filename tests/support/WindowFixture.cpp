/*
 * Enters a temporary folder, then builds the window there with the fixture's clock and the
 * caller's options. Tear-down runs the other way round.
 */
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <utility>

namespace kx70::test {

WindowFixture::WindowFixture(WindowOptions options)
    : app(boxes, std::move(options.defaultTitle)), previousDir_(QDir::currentPath()) {
    if (!folder_.isValid() || !QDir::setCurrent(folder_.path()))
        throw std::runtime_error("cannot enter a temporary folder");
    WindowSeams seams;
    seams.clock = &clock;
    seams.locale = std::move(options.locale);
    seams.commandLineParams = options.commandLineParams;
    window_ = std::make_unique<TKX70f1>(app, std::move(seams));
}

WindowFixture::~WindowFixture() {
    // The window goes while its folder is still current; the folder is then left before folder_,
    // destroyed after this body, removes it.
    window_.reset();
    QDir::setCurrent(previousDir_);
}

void WindowFixture::WriteFile(const std::string& name, const std::string& bytes) const {
    QFile file(QDir(folder_.path()).filePath(QString::fromStdString(name)));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write a test file");
}

}  // namespace kx70::test
