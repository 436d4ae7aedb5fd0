#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace vexa {

// The button set as screens use it: built by name through a fresh registry at every build.
class MButtonVexa : public QWidget {
    Q_OBJECT
public:
    MButtonVexa(VariantConfig variant, QVariantMap props, QVariantMap themeMap,
                std::function<void(int index)> onPressed = {}, QWidget* parent = nullptr);

    void setProps(QVariantMap props);
    void setVariant(VariantConfig variant);
    // The component of the last build.
    QWidget* built() const { return built_; }
    int buildCount() const { return buildCount_; }

private:
    void rebuild();

    VariantConfig variant_;
    QVariantMap props_;
    QVariantMap themeMap_;
    std::function<void(int)> onPressed_;
    QWidget* built_ = nullptr;
    int buildCount_ = 0;
};

}  // namespace vexa
