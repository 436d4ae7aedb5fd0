/*
 * Shows a select field as a framed box and opens its options in the window's overlay layer. A
 * press toggles the menu; a barrier over the host catches clicks elsewhere and closes it, and
 * clicking an entry runs selectOption. rebuild replaces the whole shell from the current selection
 * and menu state, so those have to be updated before it is called. The popup and barrier are
 * handed to the overlay rather than to the preview, which is why the destructor removes them
 * itself.
 */
#include "vexa_components/components/m_form/m_form_parts.h"

#include "kit/overlay.h"
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/flow_layout.h"
#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/responsive_variant.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/values.h"
#include "vexa_components/vexa/core/window_overlay.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace vexa {

using namespace form_parts;

namespace {

// The select popup: white, radius 12, over a soft shadow of elevation 8 drawn in its margin.
class PopupMenu : public QWidget {
public:
    // Rim left around the white surface for the shadow. The sizing and placing in openMenu and the
    // rectangle from menuSurface both allow for it.
    static constexpr int kMargin = 10;
    PopupMenu(QColor shadow, QWidget* parent = nullptr) : QWidget(parent), shadow_(shadow) {
        setObjectName(QStringLiteral("mform-select-menu"));
    }
    QRectF surface() const { return QRectF(rect()).marginsRemoved(QMarginsF(kMargin, kMargin, kMargin, kMargin)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Painted first, so that the white surface covers the middle and leaves only the rim of
        // the shadow visible.
        paintSoftShadow(p, surface(), 12, shadow_, 8, 0, QPointF(0, 8.0 / 3));
        QPainterPath path;
        path.addRoundedRect(surface(), 12, 12);
        p.fillPath(path, Qt::white);
    }

private:
    QColor shadow_;
};

class Clickable : public QWidget {
public:
    Clickable(std::function<void()> action, QWidget* parent = nullptr) : QWidget(parent), action_(std::move(action)) {}

protected:
    // Accepting the press makes this widget the mouse grabber, so the matching release arrives
    // here even if the pointer has moved off. Dragging out before letting go cancels the click.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (rect().contains(e->position().toPoint()) && action_) {
            // The action may close the menu and so lead to the removal of this very widget.
            // Calling a local copy keeps the callable and its captures alive until it returns.
            auto a = action_;
            a();
        }
    }

private:
    std::function<void()> action_;
};

}  // namespace

MFormSelectPreview::MFormSelectPreview(MFormFieldData field, QVariantMap style, QVariantMap theme, bool disabled,
                                       QWidget* parent)
    : QWidget(parent),
      field_(std::move(field)),
      style_(std::move(style)),
      theme_(std::move(theme)),
      disabled_(disabled),
      selectedValue_(field_.displayValue) {
    setObjectName(QStringLiteral("mform-select-") + field_.name);
    // Drops repeated labels and keeps the first position of each: A, B, A becomes A, B.
    for (const QString& l : field_.selectedLabels)
        if (!selectedLabels_.contains(l)) selectedLabels_.append(l);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Needs the layout created just above, as rebuild adds the shell to it.
    rebuild();
}

// Calls removeMenu and not closeMenu, which would build a new shell for a widget that is being
// destroyed.
MFormSelectPreview::~MFormSelectPreview() { removeMenu(); }

bool MFormSelectPreview::menuEnabled() const { return !disabled_ && !field_.options.isEmpty(); }

// Shows the first three selections at most. Further ones stay in selectedLabels_ and still count
// as selected in the menu.
QStringList MFormSelectPreview::shownTags() const {
    if (field_.type != QLatin1String("selectAutoMode")) return {};
    return selectedLabels_.mid(0, 3);
}

QString MFormSelectPreview::shownText() const {
    return selectedValue_.value_or(field_.placeholder.value_or(QString::fromUtf8("请选择")));
}

void MFormSelectPreview::rebuild() {
    const ThemeResolver r(theme_);
    const ControlStyle s = effective(style_, r, disabled_);
    // The old shell is hidden at once but deleted later, because a press can reach this widget
    // through that shell, which is then still part of the event being delivered.
    if (shell_) {
        shell_->hide();
        shell_->deleteLater();
    }
    auto* shell = new FieldShell(s, 38, this);
    // The new shell starts closed, so the menu state is applied to it again; this is how the frame
    // follows the menu.
    shell->setOpen(isMenuOpen());
    shell_ = shell;
    layout()->addWidget(shell);
    if (field_.type == QLatin1String("selectAutoMode") && !selectedLabels_.isEmpty()) {
        const QColor text = s.colorOr({"tagTextColor", "selectSelectedTextColor"}, QColor(0x16, 0x77, 0xFF));
        const QColor fill = s.colorOr({"tagBgColor", "selectSelectedBgColor"}, QColor(0xE8, 0xF3, 0xFF));
        // The shell's usual spacing is switched off so that the gap before the magnifier is
        // exactly the 8 added below.
        shell->row()->setSpacing(0);
        // The tags wrap, 4 apart both ways, in the width left beside the magnifier.
        auto* tags = new QWidget(shell);
        tags->setObjectName(QStringLiteral("mform-tags"));
        auto* flow = new FlowLayout(4, 4, tags);
        flow->setCentreRows(true);
        for (const QString& label : shownTags()) {
            auto* tag = new Tag(label, s, text, fill, tags);
            tag->setObjectName(QStringLiteral("mform-tag-") + label);
            flow->addWidget(tag);
        }
        shell->row()->addWidget(tags, 1, Qt::AlignVCenter);
        shell->row()->addSpacing(8);
        shell->row()->addWidget(mark(QStringLiteral("search"), 20, QColor(0xBF, 0xBF, 0xBF), shell), 0,
                                Qt::AlignVCenter);
    } else {
        // Also reached in selectAutoMode when nothing is selected, so the placeholder appears
        // instead of an empty row of tags.
        auto* t = new ElidedLabel(shownText(), shell);
        t->setObjectName(QStringLiteral("mform-select-text"));
        s.apply(t, "selectSelectedTextColor");
        shell->row()->addWidget(t, 1, Qt::AlignVCenter);
        QColor arrow = t->color();
        arrow.setAlphaF(0.55f);
        shell->row()->addWidget(mark(QStringLiteral("down"), 18, arrow, shell), 0, Qt::AlignVCenter);
    }
    setCursor(menuEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MFormSelectPreview::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (isMenuOpen()) closeMenu();
    else openMenu();
}

// Looks at direct children only, so the labels and marks inside the entries are left out.
QList<QWidget*> MFormSelectPreview::menuEntries() const {
    QList<QWidget*> out;
    if (!menu_) return out;
    for (QWidget* w : menu_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) out.append(w);
    return out;
}

// The visible white area in the coordinates of the menu's parent, without the shadow rim; an empty
// rectangle while closed.
QRect MFormSelectPreview::menuSurface() const {
    if (!menu_) return {};
    return menu_->geometry().marginsRemoved(
        QMargins(PopupMenu::kMargin, PopupMenu::kMargin, PopupMenu::kMargin, PopupMenu::kMargin));
}

void MFormSelectPreview::openMenu() {
    // A disabled field, an empty option list or an already open menu ends the call here, so a
    // second menu can't be stacked on the first.
    if (!menuEnabled() || menu_) return;
    kit::OverlayLayer* layer = windowOverlay(this);
    if (!layer || !layer->parentWidget()) return;
    layer_ = layer;
    QWidget* host = layer->parentWidget();
    const ThemeResolver r(theme_);
    QColor shadow = r.resolveShadowColor().value_or(QColor(0, 0, 0, 31));
    // The entries and the barrier live in the overlay and could outlast this preview, so their
    // callbacks check a guarded pointer instead of capturing this.
    QPointer<MFormSelectPreview> self(this);
    auto* barrier = new Clickable([self] {
        if (self) self->closeMenu();
    });
    barrier->setObjectName(QStringLiteral("mform-select-barrier"));
    barrier_ = barrier;
    auto* menu = new PopupMenu(shadow);
    menu_ = menu;
    auto* column = new QVBoxLayout(menu);
    const int m = PopupMenu::kMargin;
    // The extra 4 is padding inside the surface. Three options of 64 ask for 200 of surface,
    // within a widget 220 high.
    column->setContentsMargins(m, m + 4, m, m + 4);
    column->setSpacing(0);
    const QColor color =
        r.resolveColor(style_.value(QStringLiteral("selectOptionTextColor"))).value_or(QColor(0x30, 0x31, 0x33));
    const double size = r.resolveDimension(style_.value(QStringLiteral("selectOptionFontSize"))).value_or(16);
    for (const QString& label : field_.options) {
        // Auto mode tests membership in a list, the other types compare one optional value, which
        // matches no label while it is unset.
        const bool selected =
            field_.type == QLatin1String("selectAutoMode") ? selectedLabels_.contains(label) : selectedValue_ == label;
        auto* entry = new Clickable(
            [self, label] {
                if (self) self->selectOption(label);
            },
            menu);
        entry->setObjectName(QStringLiteral("mform-select-option-") + label);
        entry->setProperty("selected", selected);
        entry->setFixedHeight(64);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(20, 0, 20, 0);
        auto* t = new ElidedLabel(label, entry);
        t->setColor(color);
        t->setFontSpec(size, 400);
        row->addWidget(t, 1, Qt::AlignVCenter);
        if (selected) row->addWidget(mark(QStringLiteral("ok"), 24, color, entry), 0, Qt::AlignVCenter);
        column->addWidget(entry);
    }
    // A preview not yet laid out may have no width, hence the fallback. The rim is added on both
    // sides: a preview 300 wide gets a 320 menu whose white surface is 300.
    const int width = this->width() > 0 ? this->width() : 280;
    menu->setFixedWidth(width + 2 * m);
    menu->adjustSize();
    // The barrier goes in before the menu; in the other order it could lie over the options and
    // take their clicks.
    layer->addEntry(barrier);
    barrier->setGeometry(host->rect());
    layer->addEntry(menu);
    // Shell and host sit in different widget branches, so the point travels through global
    // coordinates. This must precede rebuild, which swaps shell_ for one that hasn't been laid out
    // yet.
    const QPoint at = host->mapFromGlobal(shell_->mapToGlobal(QPoint(0, shell_->height() + 6)));
    // Shifts by the rim so the surface, not the shadow, lines up with the shell: a target of (100,
    // 244) puts the widget at (90, 234).
    menu->move(at - QPoint(m, m));
    rebuild();
}

// Rebuilds only if a menu was really there, so a call while closed leaves the current shell alone.
void MFormSelectPreview::closeMenu() {
    if (removeMenu()) rebuild();
}

bool MFormSelectPreview::removeMenu() {
    for (QWidget* w : {menu_.data(), barrier_.data()}) {
        if (!w) continue;
        if (layer_) layer_->removeEntry(w);
        else w->deleteLater();
    }
    // Read before the pointers are cleared, since closeMenu relies on the answer.
    const bool was = menu_ != nullptr;
    menu_ = nullptr;
    barrier_ = nullptr;
    return was;
}

void MFormSelectPreview::selectOption(const QString& label) {
    // This already rebuilds once with the old selection; the rebuild at the end shows the new one.
    // label stays valid through it because it belongs to the copy of the action that Clickable is
    // running.
    closeMenu();
    if (field_.type == QLatin1String("selectAutoMode")) {
        // In auto mode a click toggles: a selected label is taken out, a new one goes to the end.
        // In the other types it replaces the single value, and choosing the same option again
        // keeps it.
        if (selectedLabels_.contains(label)) selectedLabels_.removeAll(label);
        else selectedLabels_.append(label);
    } else {
        selectedValue_ = label;
    }
    rebuild();
}

}  // namespace vexa
