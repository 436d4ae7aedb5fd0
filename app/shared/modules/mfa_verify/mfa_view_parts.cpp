/*
 * Builds the visual pieces of the MFA screens: text labels, a tab row, a scrolling column and a
 * resend link. The tabs and the link take their state as constructor arguments and have no
 * setters, so a new selection or a new second of a countdown is shown by building new ones.
 * clearLayout empties a column for that, and taps come back through the callback given at
 * construction.
 */
#include "shared/modules/mfa_verify/mfa_view_parts.h"

#include "shared/common/loading/loading_overlay.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/translations.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace doro {

namespace {

// Plain text format keeps markup in a translated or server-supplied string from being rendered.
// The pixel size is cut, not rounded, so 13.5 becomes 13. Colour and font are fixed here, so an
// existing label keeps them if the theme changes.
QLabel* label(const QString& text, double pixelSize, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(int(pixelSize));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace

QLabel* mfaTitleLabel(const QString& text, QWidget* parent) {
    return label(text, vexa::VexaTheme::fontSize().pageTitle(), QFont::DemiBold,
                 vexa::VexaTheme::colorFg().defaultValue(), parent);
}

QLabel* mfaBodyLabel(const QString& text, QWidget* parent) {
    return label(text, vexa::VexaTheme::fontSize().bodyText(), QFont::Normal, vexa::VexaTheme::colorFg().auxiliary(),
                 parent);
}

// Starts empty and hidden, so it takes no room in a layout until the caller sets a text and shows
// it.
QLabel* mfaErrorLabel(const QString& id, QWidget* parent) {
    QLabel* l = label(QString(), vexa::VexaTheme::fontSize().caption(), QFont::Normal,
                      vexa::VexaTheme::colorFg().danger(), parent);
    l->setObjectName(id);
    l->setAccessibleName(id);
    l->hide();
    return l;
}

MfaTab::MfaTab(const QString& title, bool selected, QWidget* parent) : QAbstractButton(parent), selected_(selected) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
    setFixedHeight(32);
    QFont f = font();
    f.setPixelSize(int(vexa::VexaTheme::fontSize().bodyText()));
    if (selected) f.setWeight(QFont::DemiBold);
    setFont(f);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

// Measured with the widget's own font, which the constructor sets to demi-bold for a selected tab,
// so the wider glyphs still fit.
QSize MfaTab::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 2, 32}; }

void MfaTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brand = vexa::VexaTheme::colorBg().brand();
    p.setPen(selected_ ? brand : vexa::VexaTheme::colorFg().defaultValue());
    p.setFont(font());
    // The title is centred in the upper 30 of the 32 rows whether or not the tab is selected, so
    // it does not shift when the bar fills the last two.
    p.drawText(QRect(0, 0, width(), height() - 2), Qt::AlignCenter, text());
    if (selected_) p.fillRect(QRect(0, height() - 2, width(), 2), brand);
}

// `selected` and the index handed to `onTap` both count in the order of `tabs`; a `selected`
// outside the list, such as -1, highlights none. Tapping the tab that is already selected calls
// `onTap` too.
MfaTabRow::MfaTabRow(const QList<Tab>& tabs, int selected, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (int i = 0; i < tabs.size(); ++i) {
        auto* tab = new MfaTab(tabs[i].title, i == selected, this);
        if (!tabs[i].id.isEmpty()) {
            tab->setObjectName(tabs[i].id);
            tab->setAccessibleName(tabs[i].id);
        }
        connect(tab, &QAbstractButton::clicked, this, [onTap, i] {
            if (onTap) onTap(i);
        });
        row->addWidget(tab);
        tabs_ << tab;
    }
    // Takes up the leftover width, which keeps the tabs together at the left.
    row->addStretch(1);
}

MfaScrollBody::MfaScrollBody(double maxWidth, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(holder);
    // Infinity means no cap and must not reach the cast, since converting it to int is undefined.
    if (std::isfinite(maxWidth)) content_->setMaximumWidth(int(maxWidth));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The whole width up to the cap, centred: a step's width never follows its content's.
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The content's stretch of 1000 against 1 on either side gives it nearly the whole width until
    // its cap holds. In 1002 pixels with a cap of 400 it is due 1000, stops at 400, and the sides
    // share the other 602, 301 each. Without a cap the sides get 1 pixel each.
    centre->addStretch(1);
    centre->addWidget(content_, 1000, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
}

// The text is composed once, here: 45 seconds left gives the number 45 in brackets, while 61 gives
// the bare text, though the link is still inert.
MfaResendLink::MfaResendLink(bool counting, int seconds, bool loading, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), counting_(counting), loading_(loading), onTap_(std::move(onTap)) {
    setFixedHeight(32);
    text_ = kit::tr(QStringLiteral("resendShort"));
    if (counting && seconds <= 60) text_ += QStringLiteral("（") + QString::number(seconds) + QStringLiteral("）");
    QFont f = font();
    f.setPixelSize(int(vexa::VexaTheme::fontSize().sectionTitle()));
    setFont(f);
    if (loading) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new LoadingWidget(24, 0, this), 0, Qt::AlignCenter);
    }
    setCursor(!counting && !loading ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MfaResendLink::paintEvent(QPaintEvent*) {
    // The loading indicator is a child widget in the middle of the link, so the text is left out
    // beneath it.
    if (loading_) return;
    QPainter p(this);
    p.setPen(counting_ ? vexa::VexaTheme::colorFg().auxiliary() : vexa::VexaTheme::colorBg().brand());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void MfaResendLink::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A release outside the link does not count as a tap, so a press can be abandoned by dragging
    // away.
    if (counting_ || loading_ || !rect().contains(event->position().toPoint())) return;
    if (onTap_) onTap_();
}

// Widgets are hidden and detached at once, so they are gone from the parent before the new content
// is added, but they are destroyed later through the event loop. That lets a tab or link call this
// from its own click handler without being deleted while the handler runs. Nested layouts are
// emptied one level deep.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->setParent(nullptr);
                    w->deleteLater();
                }
                delete inner;
            }
        }
        // takeAt hands over ownership of the item. For a nested layout the item is the layout
        // itself, so this deletes it after its own items are gone; for a widget only the wrapper
        // is freed.
        delete item;
    }
}

}  // namespace doro
