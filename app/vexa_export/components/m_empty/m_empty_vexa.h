#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

namespace vexa {

// The empty-state block as screens use it, built by name against the token theme.
class MEmptyVexa : public QWidget {
    Q_OBJECT
public:
    MEmptyVexa(VariantConfig variant, QVariantMap props, QWidget* parent = nullptr);
    QWidget* built() const { return built_; }

private:
    QWidget* built_ = nullptr;
};

}  // namespace vexa
