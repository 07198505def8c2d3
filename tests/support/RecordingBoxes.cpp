/*
 * Records each box before any waiting, so a test can read it while Show still blocks in its nested
 * loop.
 */
#include "support/RecordingBoxes.h"

namespace kx70::test {

void RecordingBoxes::Show(const std::string& caption, const std::string& text, BoxKind kind) {
    shown_.push_back({caption, text, kind});
    if (!holdOpen_) return;
    QEventLoop loop;
    // Keeps the loop of an outer held box, so that box can be released once this one has closed.
    QEventLoop* const outer = openLoop_;
    openLoop_ = &loop;
    loop.exec();
    openLoop_ = outer;
}

void RecordingBoxes::Release() {
    if (openLoop_ != nullptr) openLoop_->quit();
}

}  // namespace kx70::test
