#pragma once
// The maker's web address, as the title, the release line and the chart's notice show it.

namespace kx70 {

inline constexpr char kMakerWebAddress[] = "http://www.kx70.example";

}  // namespace kx70
