#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tunnel {

// The stages the plug-in reports on its stage channel.
enum class Stage { Preparing, Connecting, Connected, Disconnecting, Disconnected, Invalid, Denied };

// The stage's one text form: its code on the stage channel ("prepare", "connected", ...).
QString stageCode(Stage stage);
// The stage a code names; none for a code that no stage carries.
std::optional<Stage> stageFromCode(QStringView code);

}  // namespace tunnel
