#include "core/VisibleControls.h"

namespace kx70 {

std::string VisibleControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        // U+2400 + byte, and U+2421 for DEL: E2 90 80..A1 in UTF-8.
        const unsigned picture = byte == 0x7F ? 0x21u : byte;
        shown += '\xE2';
        shown += '\x90';
        shown += static_cast<char>(0x80u + picture);
    }
    return shown;
}

}  // namespace kx70
