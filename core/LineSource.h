#pragma once
// Read access to a text panel's lines by 0-based index.
#include <cstdint>
#include <string_view>

namespace kx70 {

class LineSource {
public:
    virtual ~LineSource() = default;
    virtual std::int32_t Count() const = 0;
    // A line at or past the count, or below 0, reads as empty text.
    virtual std::string_view Line(std::int32_t index) const = 0;
};

}  // namespace kx70
