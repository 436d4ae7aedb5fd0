/*
 * Declares the device card, the menu of its action button and the resolved look they are drawn
 * with. The card owns its configuration and rebuilds its content when a rename starts or ends, so
 * widgets obtained from its accessors should be fetched again afterwards. The menu reports a
 * choice only through the callback it is given, and the card turns that into a rename or an
 * unbind.
 */
#pragma once

#include "vexa_components/components/m_info_card/anchored_tip_text.h"
#include "vexa_components/components/m_info_card/variant.h"
#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

QT_FORWARD_DECLARE_CLASS(QLineEdit)
QT_FORWARD_DECLARE_CLASS(QVBoxLayout)

namespace kit {
class OverlayLayer;
}

namespace vexa {

class ElidedLabel;
class MIcon;
class TipBubbleHost;

// The card's constructor overwrites the numbers, flags and alignments here with fallbacks of its
// own, so a changed default has to be changed there too. The padding, the shadow and the colours
// serve as fallbacks themselves, except actionColor, which falls back to labelColor.
struct MInfoCardLook {
    QMarginsF padding{16, 16, 16, 16};
    double iconSize = 32;
    double gap = 8;
    double titleContentGap = 8;
    double labelValueGap = 32;
    QString rowMainAxisAlignment = QStringLiteral("start");
    Qt::Alignment rowCrossAxis = Qt::AlignVCenter;
    bool showActionIcon = true;
    bool showBadge = false;
    double badgeActionGap = 6;
    double borderRadius = 6;
    double borderWidth = 1;
    double nameFontSize = 12;
    double valueFontSize = 12;
    QColor cardColor{0xFF, 0xFF, 0xFF};
    QColor nameColor{0x30, 0x31, 0x33};
    QColor labelColor{0x30, 0x31, 0x33};
    QColor valueColor{0x8C, 0x8C, 0x8C};
    QColor onlineColor{0x52, 0xC4, 0x1A};
    QColor borderColor{0xC0, 0xC4, 0xCC};
    QColor actionColor{0x30, 0x31, 0x33};
    QColor badgeBorderColor{0x48, 0x94, 0xFE};
    QColor badgeTextColor{0x00, 0x6C, 0xFF};
    QColor shadowColor = QColor::fromRgba(0x33000000);
};

// The menu of a card's action button, shown in the overlay: 165 wide, its entries in order.
class MInfoCardMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 165;
    // `value` is what the callback receives, and `id` replaces the object name otherwise derived
    // from it. `danger` turns icon and label red.
    struct Entry {
        QString value, icon, label;
        std::optional<QString> id;
        bool danger = false;
    };
    MInfoCardMenu(const QList<Entry>& entries, QColor shadow, std::function<void(const QString&)> chosen,
                  QWidget* parent = nullptr);
    QList<QWidget*> items() const { return items_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor shadow_;
    QList<QWidget*> items_;
};

// The device card: icon with online dot, name (renamed in place), badge and action menu above
// the serial-number, OS and client-version rows.
class MInfoCard : public QWidget {
    Q_OBJECT
public:
    MInfoCard(MInfoCardVariantConfig variant, MInfoCardProps props, QVariantMap theme, MInfoCardLive live,
              QWidget* parent = nullptr);
    ~MInfoCard() override;

    const MInfoCardLook& look() const { return look_; }
    const MInfoCardProps& props() const { return props_; }
    QWidget* content() const { return content_; }
    MIcon* deviceIcon() const { return deviceIcon_; }
    QWidget* onlineDot() const { return dot_; }
    AnchoredTipText* nameText() const { return name_; }
    QWidget* badge() const { return badge_; }
    QWidget* actionButton() const { return action_; }
    QWidget* spinner() const { return spinner_; }
    QList<AnchoredTipText*> valueTexts() const { return values_; }
    QList<ElidedLabel*> rowLabels() const { return labels_; }
    // The open action menu, none when closed.
    MInfoCardMenu* menu() const { return menu_; }
    QLineEdit* renameEditor() const { return editor_; }
    ElidedLabel* renameErrorLabel() const { return errorLabel_; }
    bool isEditing() const { return editing_; }
    std::optional<QString> renameError() const { return renameError_; }
    bool hasActionMenu() const;

    void openActionMenu();
    // Without a value the menu is only dismissed; "rename" and "unbind" run their action after it
    // is gone.
    void closeActionMenu(const std::optional<QString>& value = std::nullopt);
    // Needs a rename controller and does nothing without one.
    void enterRename();
    // May leave the card editing, when the validator returns an error.
    void commitRename();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void endEditing();

    MInfoCardVariantConfig variant_;
    MInfoCardProps props_;
    QVariantMap theme_;
    MInfoCardLive live_;
    MInfoCardLook look_;
    bool editing_ = false;
    // Set only while a rejected name is being edited; cleared when a rename starts or ends.
    std::optional<QString> renameError_;

    QVBoxLayout* root_ = nullptr;
    QWidget* content_ = nullptr;
    MIcon* deviceIcon_ = nullptr;
    QWidget* dot_ = nullptr;
    AnchoredTipText* name_ = nullptr;
    QWidget* badge_ = nullptr;
    // Either a plain icon or a button, and null while loading or editing.
    QWidget* action_ = nullptr;
    QWidget* spinner_ = nullptr;
    QList<AnchoredTipText*> values_;
    QList<ElidedLabel*> labels_;
    QLineEdit* editor_ = nullptr;
    ElidedLabel* errorLabel_ = nullptr;
    // Menu, barrier and layer belong to the overlay side and can be destroyed independently of the
    // card, hence the guarded pointers.
    QPointer<MInfoCardMenu> menu_;
    QPointer<QWidget> menuBarrier_;
    QPointer<kit::OverlayLayer> menuLayer_;
};

}  // namespace vexa
