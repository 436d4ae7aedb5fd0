#pragma once

#include "vexa_components/components/m_dropdown/variant.h"
#include "vexa_components/vexa/core/component_definition.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

QT_FORWARD_DECLARE_CLASS(QScrollArea)
QT_FORWARD_DECLARE_CLASS(QVBoxLayout)

namespace vexa {

// Content of a row in place of the default one; nullptr keeps the default.
using DropdownItemBuilder = std::function<QWidget*(const MDropdownOption& option, bool selected)>;
using DropdownItemSelected = std::function<void(const MDropdownOption& option)>;

struct MDropdownCallbacks {
    std::function<void(const QString& value)> onChanged;
    DropdownItemSelected onItemSelected;
    DropdownItemBuilder menuItemBuilder;
};

// One row of the list: background, tap and hover; its content is the default row or the
// builder's.
class MDropdownRow : public QWidget {
    Q_OBJECT
public:
    MDropdownRow(MDropdownOption option, bool selected, const MDropdownStyle& style,
                 std::function<void(const QString&)> valueCallback, DropdownItemSelected onItemSelected,
                 const DropdownItemBuilder& builder, bool interactive, QWidget* parent = nullptr);

    const MDropdownOption& option() const { return option_; }
    bool isSelected() const { return selected_; }
    bool isTappable() const { return !disabled_; }
    bool isHovered() const { return hovered_; }
    bool tracksHover() const { return tracksHover_; }
    QColor background() const;
    // The trailing icon shown, or "radio", or empty for none.
    QString trailingShown() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MDropdownOption option_;
    bool selected_;
    MDropdownStyle style_;
    std::function<void(const QString&)> valueCallback_;
    DropdownItemSelected onItemSelected_;
    bool interactive_;
    bool disabled_ = false;
    bool tracksHover_ = false;
    bool hovered_ = false;
    QString trailing_;
};

// The popup option list: a bordered, rounded, scrollable list of rows.
class MDropdown : public QWidget {
    Q_OBJECT
public:
    MDropdown(MDropdownVariantConfig variant, MDropdownOptions options, QString value, MDropdownCallbacks callbacks,
              QVariantMap theme, bool interactive, bool suppressShadow, QWidget* parent = nullptr);

    // A new configuration: without onChanged, a preview selection stays only when the option list
    // is the same list and the value is equal.
    void setConfiguration(MDropdownOptions options, QString value, MDropdownCallbacks callbacks);

    const MDropdownStyle& style() const { return style_; }
    const QList<MDropdownOption>& shownItems() const;
    QList<MDropdownRow*> rows() const { return rows_; }
    // The framed list inside (without the shadow margin).
    QWidget* menu() const { return menu_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QString value() const { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    void onPreviewItemTap(const QString& value);

    MDropdownStyle style_;
    MDropdownOptions options_;
    QList<MDropdownOption> effectiveItems_;
    QString value_;
    MDropdownCallbacks callbacks_;
    bool interactive_;
    bool suppressShadow_;
    QMargins shadowMargin_;
    QWidget* menu_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QList<MDropdownRow*> rows_;
};

// Paints a soft shadow of a rounded rectangle (the blur approximated by rings).
void paintSoftShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                     double spread, QPointF offset);

}  // namespace vexa
