/*
 * One table pairs each stage with its text code, and both lookups scan it, so the two directions
 * cannot disagree.
 */
#include "tunnel_stage.h"

#include <array>
#include <utility>

namespace tunnel {

namespace {

constexpr std::array<std::pair<Stage, const char*>, 7> kCodes{{
    {Stage::Preparing, "prepare"},
    {Stage::Connecting, "connecting"},
    {Stage::Connected, "connected"},
    {Stage::Disconnecting, "disconnecting"},
    {Stage::Disconnected, "disconnected"},
    {Stage::Invalid, "invalid"},
    {Stage::Denied, "denied"},
}};

}  // namespace

QString stageCode(Stage stage) {
    for (const auto& [s, code] : kCodes)
        if (s == stage) return QString::fromLatin1(code);
    return QStringLiteral("disconnected");  // not reached: every stage has a code
}

// The match is exact and case-sensitive: "prepare" gives Preparing, while "Prepare" or an empty
// code gives nullopt.
std::optional<Stage> stageFromCode(QStringView code) {
    for (const auto& [s, c] : kCodes)
        if (code == QLatin1String(c)) return s;
    return std::nullopt;
}

}  // namespace tunnel
