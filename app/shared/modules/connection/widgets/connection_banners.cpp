/*
 * Paints two fixed-height banners that share a font size, a fill and a centred layout of icon, gap
 * and label. In both classes shownText() feeds the painter and the accessible face alike, so what
 * is drawn and what is read out stay the same. A change of text or language therefore needs two
 * signals, a repaint and an accessible name notification. The reconnect banner also owns an
 * animation whose current value is the ring's angle, and its show and hide events start and stop
 * it.
 */
#include "shared/modules/connection/widgets/connection_banners.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/accessible_face.h"
#include "kit/translations.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

QFont bannerFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

void paintBannerBackground(QWidget* w, QPainter& p) { p.fillRect(w->rect(), connectionBannerColor()); }

}  // namespace

QColor connectionBannerColor() {
    QColor c = vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-error-toast"), QColor(0xEC5454));
    // This replaces the alpha the token came with rather than multiplying it.
    c.setAlphaF(0.5);
    return c;
}

ReconnectWidget::ReconnectWidget(std::optional<QString> text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    setObjectName(QStringLiteral("connection.banner.reconnect"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(32);
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    // A loop count of -1 repeats until stop(). One loop is a full turn in 1000 ms, and since 360
    // degrees draws the same as 0 the restart does not show.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    face_ = kit::setAccessibleFace(this, {QAccessible::StaticText, [this] { return shownText(); }, {}});
    kit::onLanguageChanged(this, [this] {
        update();
        kit::notifyAccessibleNameChanged(this);
    });
}

void ReconnectWidget::setText(std::optional<QString> text) {
    if (text == text_) return;
    text_ = std::move(text);
    update();
    kit::notifyAccessibleNameChanged(this);
}

// Only an absent text falls back to the translation; an empty string counts as given. The lookup
// runs on each call, so nothing has to be refreshed when the language changes.
QString ReconnectWidget::shownText() const { return text_.value_or(kit::tr(QStringLiteral("reconnecting"))); }

bool ReconnectWidget::isTurning() const { return turn_->state() == QAbstractAnimation::Running; }

void ReconnectWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isTurning()) turn_->start();
}

void ReconnectWidget::hideEvent(QHideEvent* event) {
    // A running animation would keep asking for repaints of a hidden widget.
    turn_->stop();
    QWidget::hideEvent(event);
}

void ReconnectWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBannerBackground(this, p);
    const QFont f = bannerFont(font());
    const QString label = shownText();
    const int textW = QFontMetrics(f).horizontalAdvance(label);
    // Ring 12, gap 8, then the label. With a width of 300 and a label of 80 the total is 100, so x
    // is 100, the ring's centre is at 106 and the text starts at 120.
    const int total = 12 + 8 + textW;
    const int x = (width() - total) / 2;
    const int cy = height() / 2;
    p.save();
    // The origin moves to the ring's centre so that the rotation turns it in place; the restore
    // below keeps the label upright.
    p.translate(x + 6, cy);
    p.rotate(turn_->currentValue().toDouble());
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, so this is three quarters of a circle, and the open
    // quarter makes the turning visible.
    p.drawArc(QRectF(-5.5, -5.5, 11, 11), 0, 270 * 16);
    p.restore();
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(x + 20, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

ConnectionUnhealthyWidget::ConnectionUnhealthyWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connection.banner.unhealthy"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(32);
    face_ = kit::setAccessibleFace(this, {QAccessible::StaticText, [this] { return shownText(); }, {}});
    kit::onLanguageChanged(this, [this] {
        update();
        kit::notifyAccessibleNameChanged(this);
    });
}

QString ConnectionUnhealthyWidget::shownText() const { return kit::tr(QStringLiteral("connectionUnhealthy")); }

void ConnectionUnhealthyWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBannerBackground(this, p);
    const QFont f = bannerFont(font());
    const QString label = shownText();
    const int textW = QFontMetrics(f).horizontalAdvance(label);
    // Sign 14 plus gap 6 puts the label at x + 20, the same offset as in the reconnect banner.
    const int total = 14 + 6 + textW;
    const int x = (width() - total) / 2;
    const double cy = height() / 2.0;
    // The warning sign: a triangle with an exclamation mark.
    QPainterPath tri;
    tri.moveTo(x + 7, cy - 6);
    tri.lineTo(x + 14, cy + 6);
    tri.lineTo(x, cy + 6);
    tri.closeSubpath();
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tri);
    p.drawLine(QPointF(x + 7, cy - 2), QPointF(x + 7, cy + 2));
    p.drawPoint(QPointF(x + 7, cy + 4));
    p.setFont(f);
    p.drawText(QRect(x + 20, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
