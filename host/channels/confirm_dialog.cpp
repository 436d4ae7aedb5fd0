/*
 * Shows a frameless yes/no question window and reports the choice once through the answered
 * signal. The texts are measured first, the layout is computed from those sizes in the
 * constructor, and painting and hit testing then share that one fixed layout. Key and mouse events
 * are translated and passed to input_, which keeps hover and focus and returns an answer when an
 * event decides the question. finish() emits that answer and closes the window, while closing or
 * destroying it by another route asks input_.dismiss() for the answer to send.
 */
#include "host/channels/confirm_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace host {

namespace {

constexpr QColor kBrandBlue(0x16, 0x77, 0xFF);
constexpr QColor kText(0x18, 0x18, 0x18);

QFont dialogFont(int pixelSize) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

// Measures with the fonts paintEvent() draws with: 16 px for the message and 14 px for the
// buttons. Change a size in both places, or the wrapped message no longer fits the height reserved
// for it.
class QtTextMetrics : public ConfirmTextMetrics {
public:
    QtTextMetrics(const QString& message, const QString& confirm, const QString& cancel)
        : message_(message),
          confirm_(confirm),
          cancel_(cancel),
          messageFont_(dialogFont(16)),
          buttonFont_(dialogFont(14)) {}

    double messageNaturalWidth() const override {
        if (message_.isEmpty()) return 0;
        // With no wrap flag, the message breaks only at its own line breaks, so this is the width
        // of its longest line.
        return QFontMetricsF(messageFont_).boundingRect(QRectF(0, 0, 100000, 100000), 0, message_).width();
    }
    double messageHeight(int width) const override {
        if (message_.isEmpty()) return 0;
        return QFontMetricsF(messageFont_)
            .boundingRect(QRectF(0, 0, width, 100000), Qt::TextWordWrap, message_)
            .height();
    }
    double confirmTextWidth() const override { return QFontMetricsF(buttonFont_).horizontalAdvance(confirm_); }
    double cancelTextWidth() const override { return QFontMetricsF(buttonFont_).horizontalAdvance(cancel_); }

private:
    QString message_, confirm_, cancel_;
    QFont messageFont_, buttonFont_;
};

QRectF toQt(const DialogRect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

ConfirmDialogInput::Key keyOf(int key) {
    switch (key) {
        case Qt::Key_Tab:
        // Shift+Tab arrives from Qt as Key_Backtab. The Shift state is not passed on, so both
        // directions become the same key.
        case Qt::Key_Backtab:
            return ConfirmDialogInput::Key::Tab;
        case Qt::Key_Left:
            return ConfirmDialogInput::Key::Left;
        case Qt::Key_Right:
            return ConfirmDialogInput::Key::Right;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return ConfirmDialogInput::Key::Enter;
        case Qt::Key_Space:
            return ConfirmDialogInput::Key::Space;
        case Qt::Key_Escape:
            return ConfirmDialogInput::Key::Escape;
        default:
            return ConfirmDialogInput::Key::Other;
    }
}

void paintButton(QPainter& p, const DialogRect& rect, const QString& text, bool primary, bool hovered, bool focused) {
    // The outline is centred on its path, so a focused 2 px pen reaches 1 px outwards. The 1 px
    // inset keeps it within the button's rectangle.
    const QRectF r = toQt(rect).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    if (hovered) p.fillPath(path, primary ? QColor(0xF0, 0xF6, 0xFF) : QColor(0xF5, 0xF5, 0xF5));
    p.setPen(QPen(primary ? QColor(0x14, 0x7D, 0xFF) : QColor(0xDC, 0xDC, 0xDC), focused ? 2 : 1));
    p.drawPath(path);
    p.setFont(dialogFont(14));
    p.setPen(kText);
    const QString shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(toQt(rect), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace

// Each initializer uses the ones before it: empty button texts get their defaults before they are
// measured, and input_ needs the finished layout. Members are initialized in declaration order, so
// the header must keep the texts before layout_ and layout_ before input_.
ConfirmDialog::ConfirmDialog(const QString& message, const QString& confirmText, const QString& cancelText)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      message_(message),
      confirmText_(confirmText.isEmpty() ? QStringLiteral("OK") : confirmText),
      cancelText_(cancelText.isEmpty() ? QStringLiteral("Cancel") : cancelText),
      layout_(layoutConfirmDialog(QtTextMetrics(message_, confirmText_, cancelText_))),
      input_(layout_) {
    setObjectName(QStringLiteral("host.confirmDialog"));
    setAccessibleName(message_);
    setWindowTitle(QStringLiteral("DORO"));
    setAttribute(Qt::WA_TranslucentBackground);
    // close() also schedules deletion, so the dialog must be created with new and a caller must
    // not use its pointer after the answer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // highlight anything.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(layout_.windowWidth(), layout_.windowHeight());
}

// The signal still gets out here because connections are dropped later, in the QObject destructor.
ConfirmDialog::~ConfirmDialog() {
    // Destroyed without a choice: the question is answered false.
    if (std::optional<bool> answer = input_.dismiss()) emit answered(*answer);
}

void ConfirmDialog::present() {
    // Centres the dialog on the screen under the cursor, falling back to the primary one. On an
    // area 1920 wide starting at 0, a 400 wide window lands at x = 760. With no screen at all it
    // goes to 0, 0.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

// An empty answer means the question is still open, so event handlers can pass on whatever input_
// returned.
void ConfirmDialog::finish(std::optional<bool> answer) {
    if (!answer) return;
    emit answered(*answer);
    close();
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Source mode overwrites the pixels with transparency; blending a transparent fill would leave
    // them as they were. SourceOver has to be restored for the translucent shadow below.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QRectF card = toQt(layout_.card);
    // Five faint layers overlap: the ring next to the card is covered by all five, about 42%
    // opaque, and the outermost by one, about 10%. The radius grows with the rectangle so the
    // corners stay concentric.
    for (int grow = 5; grow >= 1; --grow) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
        p.fillPath(shadow, QColor(0xE5, 0xE6, 0xEB, 26));
    }
    QPainterPath cardPath;
    cardPath.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(cardPath, Qt::white);
    p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
    p.drawPath(cardPath);

    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) p.drawPixmap(QPointF(card.left() + 16, card.top() + 12), icon.pixmap(24, 24));

    // The title starts after the icon, 16 + 24 plus a gap of 8, and stops 8 short of the close
    // box. The offset stays the same when there is no icon.
    const QRectF title(card.left() + 48, card.top(), layout_.close.left - 8 - (card.left() + 48),
                       ConfirmDialogLayout::kHeaderHeight);
    p.setFont(dialogFont(14));
    p.setPen(kBrandBlue);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(QStringLiteral("DORO"), Qt::ElideRight, int(title.width())));

    const QRectF closeBox = toQt(layout_.close);
    if (input_.hovered() == DialogElement::Close) {
        QPainterPath hover;
        hover.addRoundedRect(closeBox, 6, 6);
        p.fillPath(hover, QColor(0xF5, 0xF5, 0xF5));
    }
    p.setPen(QPen(kBrandBlue, 1.4));
    const QPointF c = closeBox.center();
    p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));

    p.setFont(dialogFont(16));
    p.setPen(kText);
    p.drawText(toQt(layout_.message), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message_);

    paintButton(p, layout_.confirm, confirmText_, true, input_.hovered() == DialogElement::Confirm,
                input_.focused() == DialogElement::Confirm);
    paintButton(p, layout_.cancel, cancelText_, false, input_.hovered() == DialogElement::Cancel,
                input_.focused() == DialogElement::Cancel);
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    // key() returns only an answer, so a focus move is found by comparing before and after, and
    // only then is a repaint needed.
    const DialogElement focusBefore = input_.focused();
    const std::optional<bool> answer = input_.key(keyOf(event->key()));
    event->accept();
    if (input_.focused() != focusBefore) update();
    finish(answer);
}

void ConfirmDialog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (input_.mouseMove(pos.x(), pos.y())) update();
}

void ConfirmDialog::leaveEvent(QEvent*) {
    if (input_.mouseLeave()) update();
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The window system carries out the move, so mouseMoveEvent() deals with hover alone.
    // windowHandle() is null until the native window exists.
    if (event->button() == Qt::LeftButton && input_.startsDrag(pos.x(), pos.y()) && windowHandle())
        windowHandle()->startSystemMove();
}

// Choices are made on release; a press does no more than start a drag.
void ConfirmDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    finish(input_.leftButtonUp(pos.x(), pos.y()));
}

// Runs both when the user closes the window and when finish() does. In the second case the answer
// has already been sent, and only an empty result from dismiss() prevents a second signal.
void ConfirmDialog::closeEvent(QCloseEvent* event) {
    if (std::optional<bool> answer = input_.dismiss()) emit answered(*answer);
    event->accept();
}

}  // namespace host
