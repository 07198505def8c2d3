#pragma once
// The dashboard's pages, scripts and styles, built into kx70d from the files in assets/.
#include <span>
#include <string_view>

namespace kx70 {

struct DashboardAsset {
    std::string_view path;  // as requested: "/", "/unit", "/assets/overview.js"
    std::string_view contentType;
    std::string_view body;
};

std::span<const DashboardAsset> DashboardAssets();

}  // namespace kx70
