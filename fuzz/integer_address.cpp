// The integer conversion and the address and port checks.
// Input: the text itself; its first four bytes also give an integer and an address.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "fetch/AddressChecks.h"
#include "platform/IntegerConversion.h"

namespace {

using kx70::fuzz::Require;

template <typename Number>
std::string Printed(Number number, int base = 10) {
    // Sixteen bytes hold the longest text the callers ask for: -2147483648 takes eleven in base
    // 10, and a 32-bit pattern takes at most eight in base 16.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, base);
    return std::string(buffer, result.ptr);
}

// Reads up to eight digits as an unsigned bit pattern, then copies the bits into a signed number,
// so ffffffff gives -1 and 80000000 gives -2147483648.
std::optional<std::int32_t> ReferenceHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    // from_chars stops at the first character it cannot use, so the end pointer must be compared
    // as well to refuse a text such as 12g.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    std::int32_t value = 0;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

std::optional<std::int32_t> ReferenceDecimal(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // Once one sign is gone a digit must follow; without this test, +-5 would reach from_chars as
    // -5 and convert.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // The minus goes back on before parsing because -2147483648 fits while 2147483648 does not. A
    // plus stays off, since from_chars refuses it.
    const std::string number = (negative ? "-" : "") + std::string(text);
    std::int32_t value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return std::nullopt;
    return value;
}

// The conversion spelt out once more over the standard library, to compare against.
std::optional<std::int32_t> ReferenceConversion(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    return text.front() == '$' ? ReferenceHex(text.substr(1)) : ReferenceDecimal(text);
}

void CheckConversionOfText(std::string_view text) {
    const auto value = kx70::StrToIntOrNone(text);
    Require(value == ReferenceConversion(text), "the conversion agrees with the reference");
    if (!value) return;
    Require(kx70::StrToIntOrNone("  " + std::string(text)) == value, "leading blanks are skipped");
    Require(!kx70::StrToIntOrNone(std::string(text) + " "), "nothing may follow the digits");
}

void CheckConversionOfNumber(std::int32_t number) {
    std::uint32_t pattern = 0;
    // The same 32 bits read without a sign, because a negative number is written in hexadecimal as
    // its pattern: -1 becomes $ffffffff.
    std::memcpy(&pattern, &number, sizeof pattern);
    Require(kx70::StrToIntOrNone(Printed(number)) == number, "a printed integer reads back");
    // Negative numbers are left out, as their own minus would follow the plus and the zeros.
    if (number >= 0)
        Require(kx70::StrToIntOrNone(" +000" + Printed(number)) == number, "blanks, plus sign and zeros change nothing");
    Require(kx70::StrToIntOrNone("$" + Printed(pattern, 16)) == number, "a hexadecimal pattern reads back");
}

// Reads four bytes, so the caller must have checked the size. Each byte lies between 0 and 255, so
// the joined text must be accepted whatever they are; a first byte of 0 asks for port 0.
void CheckAddressOfOctets(const std::uint8_t* octets) {
    std::string address;
    for (int i = 0; i < 4; ++i) address += (i ? "." : "") + Printed(unsigned{octets[i]});
    Require(kx70::IsValidIPAddress(address), "four octets make a valid address");
    Require(kx70::IsValidPort(Printed(unsigned{octets[0]})), "digits make a valid port");
}

void CheckChecksOfText(std::string_view text) {
    // A part that does not convert fails, so a valid address has all four parts.
    if (kx70::IsValidIPAddress(text))
        Require(std::count(text.begin(), text.end(), '.') >= 3, "a valid address has three dots");
    // Nine digits always fit 32 bits.
    if (kx70::IsValidPort(text) && text.size() <= 9)
        Require(kx70::StrToIntOrNone(text).has_value(), "a short valid port is a number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckConversionOfText(text);
    CheckChecksOfText(text);
    if (size >= 4) {
        std::int32_t number = 0;
        // Copied because the input bytes need not be aligned for a 32-bit integer.
        std::memcpy(&number, data, sizeof number);
        CheckConversionOfNumber(number);
        CheckAddressOfOctets(data);
    }
    return 0;
}
