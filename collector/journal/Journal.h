#pragma once
// kx70d's messages go to stderr, one line each, which the service manager keeps in its
// journal. Each line starts with its priority as sd-daemon(3) writes it ("<4>"), which
// journald takes as the line's level and strips. Texts a unit sent may hold any byte: valid
// UTF-8 passes, control characters and bytes that are not UTF-8 are shown escaped, so a
// message is always one whole plain line.
#include <string>
#include <string_view>

namespace kx70 {

// The text with each byte that is not UTF-8, and each byte of a control character (C0, DEL,
// C1), written as \xNN; a backslash is doubled, so the escapes are unambiguous.
std::string PrintableLine(std::string_view text);

// syslog priorities, as journalctl -p filters them.
enum class JournalLevel { Error = 3, Warning = 4, Info = 6 };

// Writes "<N>kx70d: " + the printable text + a line feed in one write.
void WriteJournal(JournalLevel level, std::string_view text);

}  // namespace kx70
