/*
 * Swaps control bytes for their pictures one byte at a time; bytes from 0x80 up are no control
 * bytes, so multi-byte sequences pass through whole.
 */
#include "core/VisibleControls.h"

namespace kx70 {

void AppendControlPicture(std::string& out, unsigned char controlByte) {
    // U+2400 + byte, and U+2421 for DEL: E2 90 80..A1 in UTF-8.
    const unsigned picture = controlByte == 0x7F ? 0x21u : controlByte;
    out += '\xE2';
    out += '\x90';
    // "\r" (13) gives 0x8D, DEL gives 0x80 + 0x21 = 0xA1.
    out += static_cast<char>(0x80u + picture);
}

std::string VisibleControls(std::string_view text) {
    std::string shown;
    // Only a lower bound, since each picture adds two bytes.
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControlByte(byte))
            AppendControlPicture(shown, byte);
        else
            shown += c;
    }
    return shown;
}

}  // namespace kx70
