#pragma once
// Follows the packets a broker sends by their fixed headers alone (a type byte, then a length
// of one to four bytes, seven bits each), so that a packet announcing more than the bound is
// caught at its header, before any of it is passed on to be read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx70 {

// The largest packet kx70d takes from a broker, its header included. Its own configs come back
// at about 1 KiB each; a retained message of a megabyte under its subscription is no config.
inline constexpr std::size_t kMaxIncomingPacketBytes = 1024 * 1024;

class IncomingPacketBound {
public:
    explicit IncomingPacketBound(std::size_t maxPacketBytes = kMaxIncomingPacketBytes) : max_(maxPacketBytes) {}

    // Takes the next bytes of the stream: how many of them may be passed on, all of them while
    // every packet keeps to the bound, else those before the header that does not.
    std::size_t Take(std::string_view bytes);
    // Why not, "" while every packet has kept to it.
    const std::string& Problem() const { return problem_; }

private:
    enum class Part { Type, Length, Body };

    std::size_t max_;
    Part part_ = Part::Type;
    std::uint64_t length_ = 0;
    int lengthBytes_ = 0;
    std::uint64_t bodyLeft_ = 0;
    std::string problem_;
};

}  // namespace kx70
