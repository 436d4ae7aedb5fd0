/*
 * Paints the title bar and its two buttons and turns mouse input into window requests. The
 * constructor settles on a CustomTitleController first, because the click handlers and the drag
 * handler all go through it. Those handlers start its coroutines with kit::spawn and do not wait
 * for the outcome. A drag spans the mouse handlers: the press records a start point, moves are
 * measured against it, and the release clears the state.
 */
#include "doro/common/widgets/custom_title_bar.h"

#include "doro/common/widgets/custom_title_controller.h"
#include "shared/modules/home_nav/svg_image.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace doro {

namespace {

// Shared by the buttons and the painted background; with the 1-pixel rule below it must add up to
// kHeight, 47 + 1 = 48.
constexpr int kRowHeight = 47;

// The fallback is read as 0xAARRGGBB, so its top byte must be FF for an opaque colour.
QColor tokenColor(const char* path, QRgb fallback) {
    return vexa::semantic_theme::color(QString::fromLatin1(path), QColor::fromRgba(fallback));
}

QLabel* imageLabel(const QString& file, QSize size, const QString& id, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setFixedSize(size);
    label->setPixmap(renderSvg(iconResource(file), size));
    // Presses fall through to the bar, so the logo drags the window too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

TitleBarButton::TitleBarButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setFixedSize(46, kRowHeight);
    setCursor(Qt::ArrowCursor);
}

// Pairs with backgroundColor(): a hovered close button draws the inverse glyph on the danger fill,
// a hovered minimise button the auxiliary colour on the subtle fill. Change both together to keep
// the glyph readable.
QColor TitleBarButton::glyphColor() const {
    if (hovered_) {
        return kind_ == Kind::close ? tokenColor("color.semantic.type_fg.inverse", 0xFFFFFFFF)
                                    : vexa::VexaTheme::colorFg().auxiliary();
    }
    return tokenColor("color.semantic.type_bg.bg-toast", 0xFF303133);
}

QColor TitleBarButton::backgroundColor() const {
    if (!hovered_) return Qt::transparent;
    return kind_ == Kind::close ? vexa::VexaTheme::colorFg().danger() : vexa::VexaTheme::colorBg().bgFillSubtle();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) p.fillRect(rect(), backgroundColor());  // square corners while hovered
    // The 16-pixel glyph, centred.
    const QRectF g(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    QPen pen(glyphColor(), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (kind_ == Kind::minimize) {
        // On a 46 by 47 button g starts at (15, 15.5), so this stroke runs from x = 18 to x = 28
        // at y = 23.5. QRectF's right() is left plus width, without the off-by-one of QRect.
        p.drawLine(QPointF(g.left() + 3, g.center().y()), QPointF(g.right() - 3, g.center().y()));
    } else {
        p.drawLine(g.topLeft() + QPointF(3.5, 3.5), g.bottomRight() - QPointF(3.5, 3.5));
        p.drawLine(g.topRight() + QPointF(-3.5, 3.5), g.bottomLeft() + QPointF(3.5, -3.5));
    }
}

void TitleBarButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // Only queues a repaint, which then reads the new hovered_ through both colour functions.
    update();
    QAbstractButton::enterEvent(event);
}

void TitleBarButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

CustomTitleBar::CustomTitleBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shell.title_bar"));
    setFixedHeight(kHeight);
    controller_ = kit::Deps::instance().tryFind<CustomTitleController>();
    // ownController_ stays null when a registered controller was found, so the bar deletes only
    // one it made itself. A registered controller is merely borrowed and has to outlive the bar.
    if (!controller_) {
        ownController_ = std::make_unique<CustomTitleController>();
        controller_ = ownController_.get();
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(8);
    row->addWidget(
        imageLabel(QStringLiteral("doro_logo_blue.png"), QSize(28, 28), QStringLiteral("shell.title_bar.logo"), this));
    row->addSpacing(10);
    row->addWidget(imageLabel(QStringLiteral("doro_logo_text_black.png"), QSize(62, 16),
                              QStringLiteral("shell.title_bar.word_mark"), this));
    row->addStretch(1);
    minimize_ = new TitleBarButton(TitleBarButton::Kind::minimize, this);
    minimize_->setObjectName(QStringLiteral("shell.title_bar.minimize"));
    close_ = new TitleBarButton(TitleBarButton::Kind::close, this);
    close_->setObjectName(QStringLiteral("shell.title_bar.close"));
    row->addWidget(minimize_);
    row->addWidget(close_);
    // The buttons draw glyphs only; screen readers get their names.
    const auto name = [this] {
        minimize_->setAccessibleName(kit::tr(QStringLiteral("windowMinimize")));
        close_->setAccessibleName(kit::tr(QStringLiteral("windowClose")));
    };
    // Sets the names for the current language; the registration that follows reuses the same
    // lambda for later switches.
    name();
    kit::onLanguageChanged(this, name);

    auto* column = new QVBoxLayout(this);
    // The bottom margin of 1 keeps the row clear of the rule that paintEvent() draws at y = 47.
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);
    column->addLayout(row);

    connect(minimize_, &QAbstractButton::clicked, this,
            [this]() { kit::spawn(controller_->minimize(), QStringLiteral("CustomTitleBar.minimize")); });
    connect(close_, &QAbstractButton::clicked, this,
            [this]() { kit::spawn(controller_->close(), QStringLiteral("CustomTitleBar.close")); });
}

// Defined here because the header only forward-declares CustomTitleController, and unique_ptr
// needs the complete type to delete it.
CustomTitleBar::~CustomTitleBar() = default;

void CustomTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kRowHeight), tokenColor("color.semantic.type_bg.bg-default", 0xFFFFFFFF));
    p.fillRect(QRect(0, kRowHeight, width(), 1), tokenColor("color.semantic.type_border_color.assist", 0xFFE5E6EB));
}

void CustomTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    // Reset here as well as on release, so a new press can start a drag even if the previous
    // release did not reach this widget.
    dragStarted_ = false;
    pressPos_ = event->position().toPoint();
    event->accept();
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // Once dragStarted_ is set, further moves of the same press stop here, so one press asks for
    // at most one window move.
    if (!pressed_ || dragStarted_) return QWidget::mouseMoveEvent(event);
    // Horizontal and vertical travel are summed: with a threshold of 10, a move of 6 right and 5
    // down (11) starts the drag, while 6 and 3 (9) still counts as a click.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    // The start of the pan gesture hands the move to the window manager.
    dragStarted_ = true;
    kit::spawn(controller_->startDragging(), QStringLiteral("CustomTitleBar.drag"));
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    dragStarted_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace doro
