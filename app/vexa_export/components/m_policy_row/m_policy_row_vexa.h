#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace vexa {

// The agreement row as screens use it, built by name against the token theme.
class MPolicyRowVexa : public QWidget {
    Q_OBJECT
public:
    MPolicyRowVexa(VariantConfig variant, QVariantMap props, std::function<void(bool)> onChanged = {},
                   std::function<void(int)> onPolicyTap = {}, QWidget* parent = nullptr);
    QWidget* built() const { return built_; }

private:
    QWidget* built_ = nullptr;
};

}  // namespace vexa
