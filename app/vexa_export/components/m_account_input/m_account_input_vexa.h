#pragma once

#include "vexa_components/components/m_account_input/variant.h"
#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

namespace vexa {

class MAccountInput;

// The account input as screens use it, built by name against the token theme.
class MAccountInputVexa : public QWidget {
    Q_OBJECT
public:
    MAccountInputVexa(VariantConfig variant, QVariantMap props, MAccountInputLive live = {}, QWidget* parent = nullptr);
    // A new configuration for the input already built: its text and focus stay, and so does the
    // style of the first build.
    void update(QVariantMap props, MAccountInputLive live = {});
    MAccountInput* input() const { return input_; }

private:
    MAccountInput* input_ = nullptr;
};

}  // namespace vexa
