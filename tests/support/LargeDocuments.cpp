/*
 * Builds large test bodies on demand from a table that pairs each name with a function. A lookup
 * runs only the function of the chosen entry, so listing the names costs no large allocation.
 */
#include "support/LargeDocuments.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "core/TextLines.h"
#include "support/SampleDocuments.h"

namespace kx70::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
const std::string& kDocument = test::kRoomCellarDocument;

// Bytes that look like a compressed body: no pattern, every byte value.
std::string NoiseBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed, nonzero start makes the bytes the same on every call; from zero the shifts and XORs
    // would give zeros for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Short lines up to size bytes in all, the document last.
std::string PaddedDocument(std::size_t size) {
    // The result is exactly size bytes long. Size must be at least the document's length, or the
    // subtraction below wraps round.
    std::string body;
    const std::string line = std::string(62, '-') + "\r\n";
    while (body.size() + line.size() + kDocument.size() <= size) body += line;
    // The loop stops with fewer than 64 bytes to spare, one line being 62 + 2, so this adds 0 to
    // 63 dashes.
    body += std::string(size - body.size() - kDocument.size(), '-');
    return body + kDocument;
}

struct DocumentCase {
    std::string_view name;
    std::string (*body)();
};

const DocumentCase kDocumentCases[] = {
    {"body of 16 MiB", [] { return PaddedDocument(16 * kMiB); }},
    {"document then a line to 16 MiB", [] { return kDocument + std::string(16 * kMiB - kDocument.size(), 'x'); }},
    {"1 MB of compressed bytes", [] { return NoiseBytes(1000 * 1000); }},
    {"1,000,000 short lines then the document",
     [] {
         std::string body;
         for (int i = 0; i < 1000000; ++i) body += "x\r\n";
         return body + kDocument;
     }},
    {"sensor name of 1 MB",
     [] {
         std::string document = kDocument;
         // Goes in front of the first "Room", inside its Name element, so the name becomes a
         // million letters N and then Room.
         document.insert(document.find("Room"), std::string(1000 * 1000, 'N'));
         return document;
     }},
    // The largest the panel takes, in its dearest shapes.
    {"empty lines to the capacity", [] { return std::string(kPanelCapacity, '\n'); }},
    {"document then a line to the capacity", [] { return kDocument + std::string(kPanelCapacity - kDocument.size(), 'x'); }},
    {"compressed bytes to the capacity", [] { return NoiseBytes(kPanelCapacity); }},
    {"sensor name to the capacity",
     [] {
         std::string document = kDocument;
         // The letters fill what the document leaves free, so the total is exactly kPanelCapacity.
         document.insert(document.find("Room"), std::string(kPanelCapacity - kDocument.size(), 'N'));
         return document;
     }},
};

}  // namespace

std::vector<std::string> LargeDocumentNames() {
    std::vector<std::string> names;
    for (const DocumentCase& documentCase : kDocumentCases) names.emplace_back(documentCase.name);
    return names;
}

std::string LargeDocument(std::string_view name) {
    for (const DocumentCase& documentCase : kDocumentCases)
        if (name == documentCase.name) return documentCase.body();
    throw std::invalid_argument("no such document: " + std::string(name));
}

}  // namespace kx70::test
