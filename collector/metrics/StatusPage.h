#pragma once
// kx70d's page for people at "/": each unit, up or down, its last good read, its last error
// with its time (marked as past once the unit reads again), its sensors with their values,
// and a link to the metrics; the MQTT output's connection when there is one. Plain HTML without script; every outside text is escaped and
// its control characters shown as pictures, as the window shows them.
#include <cstdint>
#include <string>
#include <string_view>

#include "collector/model/CollectorSnapshot.h"
#include "collector/model/OwnHealth.h"

namespace kx70 {

inline constexpr std::string_view kStatusPageContentType = "text/html; charset=utf-8";

// Pure; the form without own health takes the process's as it is (CurrentExposition.cpp). The
// page links to the metrics at metricsPath.
std::string RenderStatusPage(const CollectorSnapshot& snapshot, const OwnHealth& own,
                             std::string_view metricsPath = "/metrics");
std::string RenderStatusPage(const CollectorSnapshot& snapshot, std::string_view metricsPath = "/metrics");

// Appends bytes as HTML text or attribute value: & < > " ' as character references, bytes
// that are not UTF-8 as their Latin-1 characters, control characters as their pictures.
void AppendHtmlText(std::string& out, std::string_view bytes);

// "2026-12-15 11:34:08 UTC"; "never" for 0.
std::string UtcTimeText(std::int64_t unixMs);

}  // namespace kx70
