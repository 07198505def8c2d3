#pragma once
// The maker as the program names him: the authors, the year of this version, and where to
// reach them, shown by the title, the release line, the credit line and the chart's notice.
// The project has no web address of its own yet; put it here once it has one.

namespace kx70 {

inline constexpr char kMakerWebAddress[] = "the KX70 project (no web address yet)";
inline constexpr char kAuthors[] = "The KX70 developers";
inline constexpr char kAuthorsYear[] = "2026";

}  // namespace kx70
