#pragma once

#include "vexa_components/vexa/core/theme_resolver.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexa {

struct ButtonInteraction {
    bool disabled = false;
    bool loading = false;
    bool pressed = false;
    bool hovered = false;
    std::optional<QString> forcedState;
};

// "$disabled", "$active", "$hover" or none for the normal state.
std::optional<QString> activeStateKey(const ButtonInteraction& state);
// The style map of the state: inline states, then explicit overrides, then rule names filled
// with their base values.
QVariantMap resolveStateStyle(const QVariantMap& style, const std::optional<QString>& key,
                              const ThemeResolver& resolver);
bool isRuleName(const QString& text, const ThemeResolver& resolver);

}  // namespace vexa
