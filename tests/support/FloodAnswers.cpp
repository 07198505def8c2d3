/*
 * Turns a flood's name into a scripted answer, either one finite block of header lines or a start
 * followed by an endlessly repeated piece.
 */
#include "support/FloodAnswers.h"

#include <stdexcept>

namespace kx70::test {
namespace {

// bytes, then piece over and over until the client leaves.
ScriptedAnswer Repeating(const std::string& bytes, const std::string& piece) {
    return ScriptedAnswer(false, bytes, ScriptedAnswer::Then::Repeat, piece);
}

}  // namespace

ScriptedAnswer FloodAnswer(std::string_view flood, const std::string& document) {
    if (flood == "10000-lines") {
        std::string lines;
        // Six bytes a line, so 60,000 bytes of header lines.
        for (int i = 0; i < 10000; ++i) lines += "X: y\r\n";
        return HttpAnswer("200 OK", document, lines);
    }
    if (flood == "endless-lines") return Repeating("HTTP/1.0 200 OK\r\n", "X: y\r\n");
    // Nothing goes first, because the repeated piece is a complete interim answer.
    if (flood == "endless-continue") return Repeating("", "HTTP/1.1 100 Continue\r\n\r\n");
    // The start leaves its header line open, so each repeated letter lengthens that same line.
    if (flood == "giant-line") return Repeating("HTTP/1.0 200 OK\r\nX: ", "a");
    throw std::invalid_argument("no such flood: " + std::string(flood));
}

}  // namespace kx70::test
