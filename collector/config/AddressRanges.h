#pragma once
// Ranges of network addresses in CIDR form ("192.168.0.0/16", "fd00::/8", "10.0.0.7"), and
// whether an address lies in one of them. An IPv4 address written as IPv6
// ("::ffff:192.168.0.5") is the IPv4 address it stands for: a socket connects there.
#include <array>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace kx70 {

struct AddressRange {
    int family = 0;                       // AF_INET or AF_INET6
    std::array<unsigned char, 16> bytes{};  // network byte order; 4 used for IPv4
    int prefixLength = 0;                 // leading bits that must match

    bool operator==(const AddressRange&) const = default;
};

// One range: an address with an optional "/LENGTH" (0-32 for IPv4, 0-128 for IPv6; the whole
// address when missing). Bits past the length must be 0, so a mistyped range is refused
// rather than read as another.
[[nodiscard]] std::string ParseAddressRange(std::string_view text, AddressRange& range);

// Ranges separated by commas and/or blanks; an empty text is no range.
[[nodiscard]] std::string ParseAddressRanges(std::string_view text, std::vector<AddressRange>& ranges);

// "192.168.0.0/16", "fd00::/8": the range as inet_ntop writes its address.
std::string AddressRangeText(const AddressRange& range);

bool InRanges(const std::vector<AddressRange>& ranges, const sockaddr& address);

// The address of a host as written in a unit's address (a dotted IPv4 address or a bracketed
// IPv6 address), as a socket address with port 0; false for a host name.
bool AddressOfLiteral(std::string_view host, sockaddr_storage& address);

}  // namespace kx70
