#pragma once
// Outside text made safe to show on one line: a unit's words must neither break a panel's
// line nor hide what they hold.
#include <cstddef>
#include <string>
#include <string_view>

namespace kx70 {

// Bytes 0-31 and 127, the control characters that have a picture.
constexpr bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Appends the picture of a control byte from the Unicode block of control pictures, in UTF-8:
// U+2400 + byte ("\r" becomes "␍", a NUL "␀"), U+2421 for 127. Three bytes each.
void AppendControlPicture(std::string& out, unsigned char controlByte);
inline constexpr std::size_t kControlPictureBytes = 3;

// The text with every control byte replaced by its picture. Every other byte stays as it is.
std::string VisibleControls(std::string_view text);

}  // namespace kx70
