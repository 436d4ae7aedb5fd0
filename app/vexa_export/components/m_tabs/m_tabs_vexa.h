#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QObject>
#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace vexa {

// The tab bar as screens use it, built by name against the token theme.
class MTabsVexa : public QWidget {
    Q_OBJECT
public:
    MTabsVexa(VariantConfig variant, QVariantMap props, std::function<void(int)> onTabChanged = {},
              std::function<void()> onRightPanelTap = {}, QObject* tabController = nullptr, QWidget* parent = nullptr);
    QWidget* built() const { return built_; }

private:
    QWidget* built_ = nullptr;
};

}  // namespace vexa
