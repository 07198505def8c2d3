/*
 * Turns byte text into a QString in one pass from left to right, and a field's text back into
 * UTF-8 bytes. A decoded sequence goes through Shown and is appended as one or two UTF-16 units; a
 * byte that does not decode is appended by itself, so the loop advances on any input.
 */
#include "ui/DisplayText.h"

#include <QLineEdit>
#include <cstddef>
#include <cstdint>

#include "platform/Utf8.h"

namespace kx70 {
namespace {

// U+2400 + code for C0 controls, U+2421 for DEL; tab and line breaks keep their meaning.
char32_t Shown(char32_t codePoint) {
    if (codePoint == '\t' || codePoint == '\n' || codePoint == '\r') return codePoint;
    if (codePoint < 0x20) return 0x2400 + codePoint;
    if (codePoint == 0x7F) return 0x2421;
    return codePoint;
}

}  // namespace

QString DisplayText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const DecodedChar decoded = DecodeUtf8At(bytes, at);
        if (decoded.length == 0) {
            // A lone 0xE9 becomes U+00E9. Stepping a single byte lets decoding resume at the very
            // next one.
            text.append(QChar(static_cast<std::uint8_t>(bytes[at])));
            ++at;
            continue;
        }
        const char32_t codePoint = Shown(decoded.codePoint);
        if (QChar::requiresSurrogates(codePoint)) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(static_cast<char16_t>(codePoint)));
        }
        at += decoded.length;
    }
    return text;
}

std::string FieldText(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace kx70
