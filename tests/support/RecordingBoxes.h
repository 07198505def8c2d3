#pragma once
// Message boxes for window tests: each box is recorded and returns at once, or, while held
// open, waits in a nested event loop until the test releases it (as a real box would wait
// for the user).
#include <QEventLoop>
#include <string>
#include <vector>

#include "platform/Seams.h"

namespace kx70::test {

struct ShownBox {
    std::string caption;
    std::string text;
    BoxKind kind;
};

class RecordingBoxes final : public MessageBoxes {
public:
    void Show(const std::string& caption, const std::string& text, BoxKind kind) override;

    const std::vector<ShownBox>& Shown() const { return shown_; }
    void Forget() { shown_.clear(); }

    // While set, a box stays open until Release().
    void SetHoldOpen(bool hold) { holdOpen_ = hold; }
    bool IsOpen() const { return openLoop_ != nullptr; }
    void Release();  // dismisses the open box, if any

private:
    std::vector<ShownBox> shown_;
    bool holdOpen_ = false;
    QEventLoop* openLoop_ = nullptr;
};

}  // namespace kx70::test
