#include "collector/journal/Journal.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/Utf8.h"

namespace kx70 {

namespace {

// C0 controls, DEL and C1 controls: each could break the line or drive a terminal.
bool IsControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f); }

}  // namespace

std::string PrintableLine(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    const auto escape = [&line](char c) {
        const auto byte = static_cast<unsigned char>(c);
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 0xf];
    };
    for (std::size_t at = 0; at < text.size();) {
        const DecodedChar character = DecodeUtf8At(text, at);
        if (character.length == 0) {  // not UTF-8
            escape(text[at++]);
            continue;
        }
        const std::string_view bytes = text.substr(at, character.length);
        at += character.length;
        if (IsControl(character.codePoint)) {
            for (const char c : bytes) escape(c);
        } else if (character.codePoint == U'\\') {
            line += "\\\\";  // so that an escape in the text cannot pass for one of ours
        } else {
            line += bytes;
        }
    }
    return line;
}

void WriteJournal(JournalLevel level, std::string_view text) {
    const std::string line =
        "<" + std::to_string(static_cast<int>(level)) + ">kx70d: " + PrintableLine(text) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere left to tell
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace kx70
