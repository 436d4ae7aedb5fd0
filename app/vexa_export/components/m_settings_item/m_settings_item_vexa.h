#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace vexa {

// The settings row as screens use it, built by name against the token theme. No switch callback
// passes through it.
class MSettingsItemVexa : public QWidget {
    Q_OBJECT
public:
    MSettingsItemVexa(VariantConfig variant, QVariantMap props, std::function<void()> onTap = {},
                      std::function<void()> onTrailingTap = {}, QWidget* parent = nullptr);
    QWidget* built() const { return built_; }

private:
    QWidget* built_ = nullptr;
};

}  // namespace vexa
