#pragma once

#include "vexa_components/components/m_info_card/variant.h"
#include "vexa_components/vexa/core/variant_config.h"

#include <QVariantMap>
#include <QWidget>

namespace vexa {

class MInfoCard;

// The device card as screens use it, built by name against the token theme.
class MInfoCardVexa : public QWidget {
    Q_OBJECT
public:
    MInfoCardVexa(VariantConfig variant, QVariantMap props, MInfoCardLive live = {}, QWidget* parent = nullptr);
    MInfoCard* card() const { return card_; }

private:
    MInfoCard* card_ = nullptr;
};

}  // namespace vexa
