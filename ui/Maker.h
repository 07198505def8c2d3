#pragma once
// The maker's web address, as the title, the release line and the chart's notice show it,
// and the author as the start-up banner credits him.

namespace kx70 {

inline constexpr char kMakerWebAddress[] = "http://www.kx70.example";
inline constexpr char kAuthorCredit[] = "written by the KX70 authors";

}  // namespace kx70
