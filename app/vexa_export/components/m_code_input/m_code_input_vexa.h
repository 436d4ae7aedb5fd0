#pragma once

#include "vexa_components/components/m_code_input/variant.h"
#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

namespace vexa {

class MCodeInput;

// The code input as screens use it, built by name against the token theme.
class MCodeInputVexa : public QWidget {
    Q_OBJECT
public:
    MCodeInputVexa(VariantConfig variant, QVariantMap props, MCodeInputLive live = {}, QWidget* parent = nullptr);
    // A new configuration for the input already built; its style stays that of the first build.
    void update(QVariantMap props, MCodeInputLive live = {});
    MCodeInput* input() const { return input_; }

private:
    MCodeInput* input_ = nullptr;
};

}  // namespace vexa
