/*
 * Builds the widget rows of the tray menu and the switch that some of them carry. A row creates
 * its labels and switch once; after that, apply() turns an item map into texts, colours,
 * visibility and flags, and can be called again on the same row with a different item. Input
 * travels the other way as signals: a release on a clickable row emits clicked(), and a press of
 * the switch emits switchClicked(). Neither changes the shown check state, which comes from the
 * next apply().
 */
#include "plugins/menudock/tray_rows.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace menudock {

namespace {
const QColor kError(0xF5, 0x3F, 0x3F);
const QColor kMuted(0x86, 0x90, 0x9C);
const QColor kGood(0x00, 0xB4, 0x2A);
const QColor kBrand(0x16, 0x5D, 0xFF);

QColor toneColor(const QString& tone, const QColor& fallback) {
    if (tone == QLatin1String("error") || tone == QLatin1String("danger")) return kError;
    if (tone == QLatin1String("muted")) return kMuted;
    if (tone == QLatin1String("normal") && fallback != QColor()) return fallback;
    return fallback;
}

// A tone for the enabled look only: a disabled row is drawn in the disabled text colour.
void setColor(QLabel* label, const QColor& color) {
    // An invalid colour leaves this palette empty, and setting an empty palette drops an earlier
    // tone so that the label inherits its parent's colours again.
    QPalette p;
    if (color.isValid()) {
        p.setColor(QPalette::Active, QPalette::WindowText, color);
        p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    }
    label->setPalette(p);
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
}  // namespace

// Empty parts are kept, so positions stay fixed: a title, an empty value and a tone still give
// three parts, with the tone at index 2. A label without the separator gives one part.
QStringList labelParts(const QString& label) { return label.split(QChar(0x1F)); }

TraySwitch::TraySwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize TraySwitch::sizeHint() const { return {36, 20}; }

void TraySwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = isEnabled() ? kBrand : kBrand.lighter(160);
    QColor off = isEnabled() ? QColor(0xC9, 0xCD, 0xD4) : QColor(0xE5, 0xE6, 0xEB);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the hinted size of 36 x 20 the track is 34 x 18 and the knob 14 across, with its left
    // edge at 19 when on and at 3 when off.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

TrayRow::TrayRow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    check_ = plainLabel(this);
    check_->setFixedWidth(14);
    title_ = plainLabel(this);
    value_ = plainLabel(this);
    switch_ = new TraySwitch(this);
    layout->addWidget(check_);
    layout->addWidget(title_, 1);
    layout->addWidget(value_);
    layout->addWidget(switch_);
    setMinimumWidth(220);
    // A checkable button has already toggled itself when clicked() arrives, so the handler toggles
    // it back before passing the press on. setChecked() does not emit clicked(), so this cannot
    // call itself again.
    connect(switch_, &QAbstractButton::clicked, this, [this] {
        // The check state follows the app's next menu, not the press.
        switch_->setChecked(!switch_->isChecked());
        emit switchClicked();
    });
}

void TrayRow::apply(const QVariantMap& item) {
    const QString type = item.value(QStringLiteral("type")).toString();
    const QString key = item.value(QStringLiteral("key")).toString();
    const QStringList parts = labelParts(item.value(QStringLiteral("label")).toString());
    const bool disabled = item.value(QStringLiteral("disabled")).toBool();
    const QString toolTip = item.value(QStringLiteral("toolTip")).toString();
    setObjectName(QStringLiteral("menudock.row.") + key);
    title_->setText(parts.value(0));
    // A reused row may still hold the last item's value. It is cleared as well as hidden because
    // spokenText() goes by the text and not by visibility.
    value_->clear();
    value_->hide();
    switch_->hide();
    hasSwitch_ = false;
    setColor(title_, QColor());
    setColor(value_, QColor());
    if (type == QLatin1String("persistentCheckbox")) {
        checked_ = item.value(QStringLiteral("checked")).toBool();
        closesMenu_ = toolTip == QLatin1String("trayCloseMenuOnClick");
        clickable_ = !disabled;
        check_->show();
        check_->setText(checked_ ? QStringLiteral("\u2713") : QString());
        if (parts.size() >= 2 && !parts.at(1).isEmpty()) {
            value_->setText(parts.at(1));
            // The third part is the value's tone. Without one, or with a tone toneColor() does not
            // know, the value is drawn in kGood.
            setColor(value_, toneColor(parts.value(2), kGood));
            value_->show();
        }
        setEnabled(!disabled);
        return;
    }
    // The status header rows.
    check_->hide();
    clickable_ = false;
    // The row stays enabled even though it is not clickable, because disabling a parent widget
    // would disable the switch inside it too. This also undoes the disabled state of an earlier
    // check item.
    setEnabled(true);
    if (key == QLatin1String("system_proxy")) {
        // "traySwitch:<visible>:<on>:<enabled>:<tone>"
        const QStringList sw = toolTip.split(QLatin1Char(':'));
        // value() gives an empty string for a missing field, so a short or unmarked tool tip reads
        // as hidden, off and disabled. "traySwitch:true:true:false:error" shows a switch that is
        // on but cannot be pressed, under a title in the error colour.
        const bool marked = sw.value(0) == QLatin1String("traySwitch");
        const bool visible = marked && sw.value(1) == QLatin1String("true");
        QFont f = title_->font();
        f.setBold(true);
        title_->setFont(f);
        setColor(title_, marked && sw.value(4) == QLatin1String("error") ? kError : QColor());
        switch_->setVisible(visible);
        hasSwitch_ = visible;
        switch_->setChecked(marked && sw.value(2) == QLatin1String("true"));
        switch_->setEnabled(visible && sw.value(3) == QLatin1String("true"));
        return;
    }
    setColor(title_, kMuted);
    if (parts.size() >= 2 && !parts.at(1).isEmpty()) {
        value_->setText(parts.at(1));
        setColor(value_, kMuted);
        value_->show();
    }
}

QString TrayRow::spokenText() const {
    if (value_->text().isEmpty()) return title_->text();
    return title_->text() + QLatin1Char(' ') + value_->text();
}

void TrayRow::mouseReleaseEvent(QMouseEvent* event) {
    // Taken in every case: the menu would otherwise trigger the row's action for it.
    event->accept();
    // A release can arrive with the pointer already outside the row, as after a press that is
    // dragged away; that does not count as a click.
    if (event->button() == Qt::LeftButton && clickable_ && rect().contains(event->position().toPoint())) emit clicked();
}

void TrayRow::enterEvent(QEnterEvent* event) {
    // Only clickable rows light up, so status headers and disabled check rows never show the hover
    // fill.
    hovered_ = clickable_;
    update();
    QWidget::enterEvent(event);
}

void TrayRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void TrayRow::paintEvent(QPaintEvent*) {
    if (!hovered_) return;
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Highlight).lighter(180));
}

}  // namespace menudock
