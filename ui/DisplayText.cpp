#include "ui/DisplayText.h"

#include <QLineEdit>
#include <cstddef>
#include <cstdint>

namespace kx70 {
namespace {

struct DecodedChar {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: no valid UTF-8 sequence starts here
};

// Decodes one strict UTF-8 sequence: shortest form only, no surrogates, at most U+10FFFF.
DecodedChar DecodeUtf8At(std::string_view bytes, std::size_t at) {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(at);
    if (lead < 0x80) return {lead, 1};

    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byteAt(at + i);
        if ((next & 0xC0u) != 0x80u) return {};
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return {};
    return {codePoint, length};
}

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
