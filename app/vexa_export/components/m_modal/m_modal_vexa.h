#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {

// The dialog frame as screens use it, built by name against the token theme. The given widgets
// are handed over to the frame.
class MModalVexa : public QWidget {
    Q_OBJECT
public:
    MModalVexa(VariantConfig variant, QVariantMap props, std::function<void()> onOk = {},
               std::function<void()> onCancel = {}, QWidget* titleIcon = nullptr, QWidget* bodyChild = nullptr,
               std::optional<QList<QWidget*>> footerChildren = std::nullopt, QWidget* parent = nullptr);
    QWidget* built() const { return built_; }

private:
    QWidget* built_ = nullptr;
};

}  // namespace vexa
