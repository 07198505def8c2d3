/*
 * Walks a byte stream packet by packet as a small state machine, whose state lives in members so
 * that a packet or its header may be split anywhere between calls. Bodies are skipped by count,
 * and only type and length bytes are looked at.
 */
#include "collector/mqtt/IncomingPacketBound.h"

#include <algorithm>

namespace kx70 {

namespace {

constexpr int kMaxLengthBytes = 4;

}  // namespace

std::size_t IncomingPacketBound::Take(std::string_view bytes) {
    // A problem is final: once one is set, no later byte is passed on.
    if (!problem_.empty()) return 0;
    std::size_t at = 0;
    std::size_t headerStart = 0;  // of the packet under way, within these bytes; 0 when it began before
    while (at < bytes.size()) {
        if (part_ == Part::Body) {
            const std::uint64_t skipped = std::min<std::uint64_t>(bodyLeft_, bytes.size() - at);
            bodyLeft_ -= skipped;
            at += static_cast<std::size_t>(skipped);
            if (bodyLeft_ == 0) part_ = Part::Type;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (part_ == Part::Type) {
            headerStart = at - 1;
            part_ = Part::Length;
            length_ = 0;
            lengthBytes_ = 0;
            continue;
        }
        // Lowest seven bits come first: 0x80 0x01 gives 0, then 1 << 7 = 128.
        length_ |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * lengthBytes_);
        ++lengthBytes_;
        if ((byte & 0x80) != 0) {
            if (lengthBytes_ == kMaxLengthBytes) {
                problem_ = "the broker sent a packet length of more than four bytes";
                return headerStart;
            }
            continue;
        }
        // The bound covers the header too: a body of 128 bytes makes 1 + 2 + 128 = 131.
        const std::uint64_t whole = 1 + static_cast<std::uint64_t>(lengthBytes_) + length_;
        if (whole > max_) {
            problem_ = "the broker announced a packet of " + std::to_string(whole) + " bytes, more than the " +
                       std::to_string(max_) + " kx70d takes";
            return headerStart;
        }
        bodyLeft_ = length_;
        part_ = bodyLeft_ == 0 ? Part::Type : Part::Body;
    }
    return bytes.size();
}

}  // namespace kx70
