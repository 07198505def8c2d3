#pragma once
// Message boxes on screen: plain text, one line per '\r'-separated line, an OK button.
#include "platform/Seams.h"

namespace kx70 {

class QtMessageBoxes final : public MessageBoxes {
public:
    void Show(const std::string& caption, const std::string& text, BoxKind kind) override;
};

}  // namespace kx70
