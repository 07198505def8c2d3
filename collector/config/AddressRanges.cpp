/*
 * Parses IP ranges written as ADDRESS or ADDRESS/LENGTH and tests socket addresses against them.
 * IPv4 addresses in their IPv6-mapped form are reduced to plain IPv4 both in parsed ranges and in
 * tested addresses, so both spellings meet in one comparison. The two range parsers return a
 * problem text, empty on success, and change their output only when they succeed. An empty list
 * holds no address.
 */
#include "collector/config/AddressRanges.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netinet/in.h>

namespace kx70 {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Compares the whole bytes of the prefix first, then the bits left over. For /20 that is 2 bytes
// and 4 bits, with mask 0xf0 on the third byte.
bool LiesIn(const AddressRange& range, int family, const unsigned char* bytes) {
    if (family != range.family) return false;
    const int wholeBytes = range.prefixLength / 8;
    if (std::memcmp(bytes, range.bytes.data(), static_cast<std::size_t>(wholeBytes)) != 0) return false;
    const int restBits = range.prefixLength % 8;
    // Also keeps the last line from reading past the address: for an IPv4 /32, wholeBytes is 4 and
    // there is no fifth byte.
    if (restBits == 0) return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - restBits));
    return (bytes[wholeBytes] & mask) == (range.bytes[static_cast<std::size_t>(wholeBytes)] & mask);
}

int AddressBits(int family) { return family == AF_INET ? 32 : 128; }

AddressRange ClearedPastLength(AddressRange range) {
    // Bit 0 is the highest bit of the first byte. For an IPv4 /20, bits 20 to 31 are cleared: the
    // low half of the third byte and all of the fourth.
    for (int bit = range.prefixLength; bit < AddressBits(range.family); ++bit)
        range.bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<unsigned char>(~(1u << (7 - bit % 8)));
    return range;
}

// An IPv4 range written as IPv6 ("::ffff:10.0.0.0/104") is that IPv4 range, as the
// addresses it holds are.
AddressRange AsIpv4WhenMapped(AddressRange range) {
    const auto* six = reinterpret_cast<const in6_addr*>(range.bytes.data());
    // The mapped prefix is 96 bits long, so a shorter range reaches beyond IPv4 and stays IPv6.
    // Such a range, even ::/0, does not match mapped addresses, because InRanges tests those as
    // IPv4.
    if (range.family != AF_INET6 || range.prefixLength < 96 || !IN6_IS_ADDR_V4MAPPED(six)) return range;
    AddressRange four;
    four.family = AF_INET;
    std::memcpy(four.bytes.data(), range.bytes.data() + 12, 4);
    // The /104 of the example above becomes /8.
    four.prefixLength = range.prefixLength - 96;
    return four;
}

}  // namespace

std::string ParseAddressRange(std::string_view text, AddressRange& range) {
    const std::size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    AddressRange parsed;
    if (inet_pton(AF_INET, address.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = AF_INET;
    } else if (inet_pton(AF_INET6, address.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = AF_INET6;
    } else {
        return "address range " + Quoted(text) + " is not an IPv4 or IPv6 address with an optional /LENGTH";
    }
    const int maxLength = AddressBits(parsed.family);
    // Without a "/" the range is the single address.
    parsed.prefixLength = maxLength;
    if (slash != std::string_view::npos) {
        const std::string_view length = text.substr(slash + 1);
        int value = -1;
        // Digits only, so a sign or an empty length is refused; at most three of them, so the
        // number always fits an int.
        const bool digits = !length.empty() && length.size() <= 3 &&
                            length.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) std::from_chars(length.data(), length.data() + length.size(), value);
        if (!digits || value > maxLength)
            return "address range " + Quoted(text) + ": the length after \"/\" must be 0 to " + std::to_string(maxLength);
        parsed.prefixLength = value;
    }
    if (const AddressRange cleared = ClearedPastLength(parsed); cleared.bytes != parsed.bytes)
        return "address range " + Quoted(text) + " has bits set past its length; the range that holds it is " +
               AddressRangeText(cleared);
    // Done last, so that the messages above speak of the family and length the user wrote.
    range = AsIpv4WhenMapped(parsed);
    return {};
}

std::string ParseAddressRanges(std::string_view text, std::vector<AddressRange>& ranges) {
    std::vector<AddressRange> parsed;
    std::size_t at = 0;
    while (true) {
        // A run of commas and blanks counts as one separator, so stray commas do no harm and a
        // text without any range gives an empty list.
        at = text.find_first_not_of(", \t", at);
        if (at == std::string_view::npos) break;
        // The last range has no separator after it; min turns npos into the end of the text.
        const std::size_t end = std::min(text.find_first_of(", \t", at), text.size());
        AddressRange range;
        if (std::string problem = ParseAddressRange(text.substr(at, end - at), range); !problem.empty()) return problem;
        parsed.push_back(range);
        at = end;
    }
    // Replaces the old list only after every range has parsed.
    ranges = std::move(parsed);
    return {};
}

std::string AddressRangeText(const AddressRange& range) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(range.family, range.bytes.data(), text, sizeof text);
    return std::string(text) + "/" + std::to_string(range.prefixLength);
}

bool InRanges(const std::vector<AddressRange>& ranges, const sockaddr& address) {
    int family = address.sa_family;
    const unsigned char* bytes = nullptr;
    if (family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    } else if (family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        bytes = six.s6_addr;
        // A socket that serves both families shows an IPv4 peer as ::ffff:a.b.c.d; the last 4 of
        // the 16 bytes are the IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            family = AF_INET;
            bytes += 12;
        }
    } else {
        // Other families, such as Unix sockets, lie in no range.
        return false;
    }
    for (const AddressRange& range : ranges)
        if (LiesIn(range, family, bytes)) return true;
    return false;
}

// Takes IPv6 only in brackets, as "[::1]", and IPv4 bare. Host names give false, as nothing is
// looked up. The family is set before parsing, so address means something only when the result is
// true; the port stays 0.
bool AddressOfLiteral(std::string_view host, sockaddr_storage& address) {
    address = {};
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto& six = reinterpret_cast<sockaddr_in6&>(address);
        six.sin6_family = AF_INET6;
        return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &six.sin6_addr) == 1;
    }
    auto& four = reinterpret_cast<sockaddr_in&>(address);
    four.sin_family = AF_INET;
    return inet_pton(AF_INET, std::string(host).c_str(), &four.sin_addr) == 1;
}

}  // namespace kx70
