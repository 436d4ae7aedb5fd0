/*
 * Shows one device as a design-system info card. The device is flattened into a property map of
 * texts, flags, icons and semantic identifiers, while the parts that cannot be plain data, the
 * rename text controller and the two action callbacks, travel separately in a live structure. The
 * constructor joins both with the app's variant in a wrapper widget that fills this one. The map
 * is computed once at construction, so later changes to the device or the language do not reach it
 * by themselves.
 */
#include "shared/common/widgets/device_card/device_info_card.h"

#include "shared/models/device_enums.h"

#include "vexa_components/components/m_info_card/m_info_card.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_info_card/m_info_card_vexa.h"
#include "vexa_export/components/m_info_card/variants.h"

#include "kit/translations.h"

#include <QVBoxLayout>

namespace doro {
namespace {

const QString kIconDir = QStringLiteral("packages/shared/assets/icons/");

// Starts from the stock multi-info card and replaces just the gap between label and value and the
// card colour; the other keys keep their stock values.
vexa::VariantConfig cardVariant() {
    vexa::VariantConfig base = vexa::info_card_variants::getVexaVariant(QStringLiteral("multi-info-card"));
    QVariantMap layout = base.layout();
    layout.insert(QStringLiteral("labelValueGap"), QStringLiteral("spacing.semantic.alias.xl"));
    QVariantMap appearance = base.appearance();
    appearance.insert(QStringLiteral("cardColor"), QStringLiteral("#F7F8FB"));
    return base.copyWith(layout, appearance);
}

}  // namespace

// Categories 5 and 7 share the computer icon and 3 gets the tablet. Any other number, including
// one not known here, falls back to the phone, so the result is never empty.
QString deviceCardIcon(qint64 category) {
    if (category == 7 || category == 5) return kIconDir + QStringLiteral("pc.png");
    if (category == 3) return kIconDir + QStringLiteral("pad.png");
    return kIconDir + QStringLiteral("phone.png");
}

// Labels are translated during the call and stored as finished text. The semantic identifiers are
// fixed and therefore the same on each card; they tell the parts of a card apart, not the devices.
QVariantMap deviceCardProps(const DeviceInfo& d) {
    const QString os = d.os;
    // The system string is used in two forms: the parsed value feeds the semantic value, while the
    // visible text comes from the display name of the raw string.
    const DeviceOs osValue = DeviceOsExtension::fromValue(os);
    // d.current drives two entries in opposite directions: the current device is marked as such
    // and has no delete button, any other device has the button and no mark. Renaming is offered
    // for both.
    return {
        {QStringLiteral("deviceName"), d.name},
        {QStringLiteral("deviceId"), d.id},
        {QStringLiteral("deviceType"), static_cast<int>(d.category)},
        {QStringLiteral("serialNumber"), d.serialNumber},
        {QStringLiteral("serialNumberLabel"), kit::tr(QStringLiteral("machineCode"))},
        {QStringLiteral("osVersion"), DeviceOsExtension::getDisplayName(os)},
        {QStringLiteral("osVersionLabel"), kit::tr(QStringLiteral("osVersion"))},
        {QStringLiteral("clientVersion"), QString()},
        {QStringLiteral("showClientVersion"), false},
        {QStringLiteral("isCurrentDevice"), d.current},
        {QStringLiteral("currentDeviceLabel"), kit::tr(QStringLiteral("self"))},
        {QStringLiteral("isApp"), true},
        {QStringLiteral("isOnline"), d.connected},
        {QStringLiteral("showOnlineIndicator"), true},
        {QStringLiteral("showRenameButton"), true},
        {QStringLiteral("renameLabel"), kit::tr(QStringLiteral("renameDevice"))},
        {QStringLiteral("showUnbindButton"), !d.current},
        {QStringLiteral("unbindLabel"), kit::tr(QStringLiteral("deleteDevice"))},
        {QStringLiteral("icon"), deviceCardIcon(d.category)},
        {QStringLiteral("actionIcon"), kIconDir + QStringLiteral("more.png")},
        {QStringLiteral("labelSuffix"), QString()},
        {QStringLiteral("isLoading"), false},
        {QStringLiteral("deviceTypeSemanticValue"), DeviceOsExtension::value(osValue)},
        {QStringLiteral("deviceNameSemanticIdentifier"), QStringLiteral("device.item.name")},
        {QStringLiteral("serialNumberSemanticIdentifier"), QStringLiteral("device.item.machine-code")},
        {QStringLiteral("osVersionSemanticIdentifier"), QStringLiteral("device.item.system-version")},
        {QStringLiteral("deviceTypeSemanticIdentifier"), QStringLiteral("device.item.type")},
        {QStringLiteral("onlineIndicatorSemanticIdentifier"), QStringLiteral("device.item.connected")},
        {QStringLiteral("currentDeviceSemanticIdentifier"), QStringLiteral("device.item.current")},
        {QStringLiteral("actionButtonSemanticIdentifier"), QStringLiteral("device.item.more")},
        {QStringLiteral("renameMenuItemSemanticIdentifier"), QStringLiteral("device.menu.rename")},
        {QStringLiteral("unbindMenuItemSemanticIdentifier"), QStringLiteral("device.menu.delete")},
        {QStringLiteral("renameInputSemanticIdentifier"), QStringLiteral("device.rename.input")},
        {QStringLiteral("renameBlurTargetSemanticIdentifier"), QStringLiteral("device.rename.blur-target")},
    };
}

DeviceInfoCard::DeviceInfoCard(const DeviceInfo& device, Actions actions, QWidget* parent)
    : QWidget(parent), device_(device) {
    setObjectName(QStringLiteral("device.item"));
    // Starts with the device's present name, so renaming edits that text instead of an empty
    // field. It has no parent yet because its later owner, the wrapper, needs it for its own
    // construction.
    auto* renameText = new vexa::TextEditingController(device.name);
    vexa::MInfoCardLive live;
    live.renameController = renameText;
    // The callbacks are moved out of `actions`, which is this constructor's own copy, so they must
    // not be read from it afterwards.
    live.onUnbind = std::move(actions.remove);
    live.onRenameDevice = std::move(actions.rename);
    wrapper_ = new vexa::MInfoCardVexa(cardVariant(), deviceCardProps(device), std::move(live), this);
    // A child of the wrapper made after the card: released after the card that uses it.
    renameText->setParent(wrapper_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wrapper_);
}

// The constructor stores an MInfoCardVexa in wrapper_, which is what lets the cast succeed.
// Another kind of widget there would make it null, and the result is dereferenced unchecked, so
// change both places together.
vexa::MInfoCard* DeviceInfoCard::card() const { return dynamic_cast<vexa::MInfoCardVexa*>(wrapper_)->card(); }

}  // namespace doro
