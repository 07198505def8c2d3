#pragma once
// Outside text made safe to show on one line: a unit's words must neither break a panel's
// line nor hide what they hold.
#include <string>
#include <string_view>

namespace kx70 {

// The text with every control character (bytes 0-31 and 127) replaced by its picture from
// the Unicode block of control pictures ("\r" becomes "␍", a NUL "␀"), in UTF-8. Every
// other byte stays as it is.
std::string VisibleControls(std::string_view text);

}  // namespace kx70
