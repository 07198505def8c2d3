// The bound on a broker's packets, fed the stream in pieces of every size: packets within it
// pass however the bytes are split, the first header over it is caught, and so is a length
// that runs past four bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "collector/mqtt/IncomingPacketBound.h"

namespace {

using kx70::IncomingPacketBound;

// A packet of this type with a body of n bytes.
std::string Packet(unsigned char type, std::size_t n) {
    std::string bytes(1, static_cast<char>(type));
    std::size_t length = n;
    do {
        unsigned char byte = length % 128;
        length /= 128;
        if (length > 0) byte |= 0x80;
        bytes += static_cast<char>(byte);
    } while (length > 0);
    return bytes + std::string(n, 'b');
}

struct BoundCase {
    std::string name;
    std::string stream;
    std::size_t max;
    std::string problem;  // "" when all of it passes
    std::size_t passed;   // the bytes before the packet that passes the bound
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class IncomingPacketBoundRows : public ::testing::TestWithParam<BoundCase> {};

TEST_P(IncomingPacketBoundRows, CatchesTheFirstHeaderOverTheBoundWhereverTheStreamIsSplit) {
    const BoundCase& c = GetParam();
    for (std::size_t piece = 1; piece <= c.stream.size(); ++piece) {
        IncomingPacketBound bound(c.max);
        std::size_t passed = 0;
        for (std::size_t at = 0; at < c.stream.size() && bound.Problem().empty(); at += piece)
            passed += bound.Take(std::string_view(c.stream).substr(at, piece));
        EXPECT_EQ(bound.Problem(), c.problem) << "in pieces of " << piece;
        // Within a piece, what precedes the header passes; a header begun in an earlier piece
        // has passed its first bytes, which announce nothing yet.
        EXPECT_GE(passed + std::min<std::size_t>(piece, 5), c.passed) << "in pieces of " << piece;
        EXPECT_LE(passed, c.passed + (c.problem.empty() ? 0 : 4)) << "in pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IncomingPacketBoundRows,
    ::testing::Values(
        BoundCase{"connack_and_pings", Packet(0x20, 2) + Packet(0xd0, 0) + Packet(0x90, 3), 16, "", 11},
        BoundCase{"exactly_the_bound", Packet(0x30, 200) + Packet(0x30, 13), 203, "", 218},
        BoundCase{"one_byte_over", Packet(0x30, 200) + Packet(0x30, 201), 203,
                  "the broker announced a packet of 204 bytes, more than the 203 kx70d takes", 203},
        BoundCase{"largest_length_mqtt_has", Packet(0x20, 2) + std::string("\x30\xff\xff\xff\x7f", 5), 1024 * 1024,
                  "the broker announced a packet of 268435460 bytes, more than the 1048576 kx70d takes", 4},
        BoundCase{"length_past_four_bytes", std::string("\x30\xff\xff\xff\xff\x01", 6), 1024 * 1024,
                  "the broker sent a packet length of more than four bytes", 0}),
    [](const auto& info) { return info.param.name; });

TEST(IncomingPacketBound, PassesWhatPrecedesTheHeaderInOnePieceAndNothingOnceCaught) {
    IncomingPacketBound bound(10);
    EXPECT_EQ(bound.Take(Packet(0x20, 2) + Packet(0x30, 20)), 4u) << "the CONNACK before it";
    EXPECT_NE(bound.Problem(), "");
    EXPECT_EQ(bound.Take(Packet(0x20, 2)), 0u) << "the bytes after the header are no packets to follow";
}

}  // namespace
