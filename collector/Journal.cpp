/*
 * Writes each message to standard error as one line, led by a level in angle brackets that the
 * systemd journal understands as a priority.
 */
#include "collector/Journal.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kx70 {

// Control bytes are written as hex, so a newline becomes \x0a and cannot split the message. Bytes
// from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string PrintableLine(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            line += c;
            continue;
        }
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 0xf];
    }
    return line;
}

void WriteJournal(JournalLevel level, std::string_view text) {
    const std::string line =
        "<" + std::to_string(static_cast<int>(level)) + ">kx70d: " + PrintableLine(text) + "\n";
    std::string_view rest = line;
    // write may take only part of the line or be interrupted by a signal; the loop goes on with
    // what is left.
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to tell
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string SystemErrorText(int err) {
    const char* description = ::strerrordesc_np(err);
    return description != nullptr ? description : "error " + std::to_string(err);
}

}  // namespace kx70
