/*
 * Sets up the application window, switches it between fixed sizes and draws its rounded frame.
 * init() starts a chain of spawned tasks: hand over the options, wait until the window is ready,
 * make it frameless, show and focus it, then apply the size. Later size changes move minimum,
 * maximum and actual size to one target, so the window stays fixed. The frame widget is separate
 * from this: it paints the border and clips the page to matching corners.
 */
#include "doro/common/utils/window_size.h"

#include "doro/common/utils/window_manager.h"
#include "shared/common/utils/log/log_utils.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace doro {

namespace {

const QString kWindowSizeTag = QStringLiteral("WindowSize");
constexpr double kBorderRadius = 10;

// Looked up at each use. In init() this happens inside the spawned task, so a missing window
// manager fails that task and init() itself does not throw.
WindowManager& manager() {
    WindowManager* wm = WindowManager::instance();
    if (!wm) throw WindowManagerError("window manager not initialised");
    return *wm;
}

QString decimal(double v) { return QString::number(v, 'f', 1); }

QCoro::Task<> readyToShow(QSizeF size) {
    WindowManager& wm = manager();
    co_await wm.setAsFrameless();
    co_await wm.show();
    co_await wm.focus();
    kit::spawn(WindowSizeUtil::setWindowSize(size), QStringLiteral("WindowSizeUtil.setWindowSize"));
}

QCoro::Task<> initWindow(WindowOptions options) {
    // Copied first, because `options` is moved away in the next statement.
    const QSizeF size = options.size;
    co_await manager().waitUntilReadyToShow(std::move(options));
    kit::spawn(readyToShow(size), QStringLiteral("WindowSizeUtil.ready"));
}

// The window's frame: background, a 1-pixel border and rounded corners that clip the page.
class WindowBorderFrame final : public QWidget {
public:
    explicit WindowBorderFrame(QWidget* child) {
        setObjectName(QStringLiteral("window.border"));
        // Leaves the area outside the rounded corners transparent instead of filling the widget's
        // full rectangle.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        // The 1-pixel margin keeps the page off the border line. Adding the child to the layout
        // also makes this frame its parent, and so its owner.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
        layout->addWidget(child);
        child_ = child;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-pixel pen is centred on its path, so the rectangle is inset by half a pixel. At
        // width 384 the path runs from 0.5 to 383.5 and the stroke covers exactly 0 to 384, with
        // nothing cut off.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor::fromRgba(0xFFE5E5E5), 1));
        p.setBrush(vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.bg-default"), Qt::white));
        p.drawRoundedRect(r, kBorderRadius, kBorderRadius);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!child_) return;
        QPainterPath path;
        // The child sits 1 pixel inside the frame, so its radius is 10 - 1 = 9 and both curves
        // share a centre. The mask depends on the child's size and is therefore rebuilt at each
        // resize.
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(child_->size())), kBorderRadius - 1, kBorderRadius - 1);
        child_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* child_ = nullptr;
};

}  // namespace

QString formatWindowSize(QSizeF size) { return decimal(size.width()) + QLatin1Char('x') + decimal(size.height()); }

void WindowSizeUtil::init(double height, double width) {
    // The parameters come height first, but QSizeF takes the width first: init(732, 384) gives 384
    // x 732.
    const QSizeF size(width, height);
    WindowOptions options;
    options.size = size;
    options.minimumSize = size;
    options.maximumSize = size;
    options.backgroundTransparent = true;
    options.skipTaskbar = false;
    options.title = QStringLiteral("DORO");
    options.titleBarHidden = true;
    logUtil().info(QStringLiteral("窗口初始化：") + formatWindowSize(size), kWindowSizeTag);
    kit::spawn(initWindow(std::move(options)), QStringLiteral("WindowSizeUtil.init"));
}

QCoro::Task<> WindowSizeUtil::setWindowSize(QSizeF size) {
    WindowManager& wm = manager();
    co_await wm.setSize(size);
    // Read back after setting, so the log shows the size the window really has, which may differ
    // from the requested one.
    const QSizeF actual = co_await wm.getSize();
    logUtil().info(QStringLiteral("set window size: ") + formatWindowSize(actual), kWindowSizeTag);
}

QCoro::Task<> WindowSizeUtil::updateMinSize(QSizeF size) {
    co_await manager().setMinimumSize(size);
    logUtil().info(QStringLiteral("更新窗口最小尺寸: ") + formatWindowSize(size), kWindowSizeTag);
}

QCoro::Task<> WindowSizeUtil::updateMaxSize(QSizeF size) {
    co_await manager().setMaximumSize(size);
    logUtil().info(QStringLiteral("更新窗口最大尺寸: ") + formatWindowSize(size), kWindowSizeTag);
}

QCoro::Task<> WindowSizeUtil::toWide() {
    const QSizeF size = WindowSize::wide();
    co_await updateMinSize(size);
    co_await updateMaxSize(size);
    // The size goes last, when both limits already equal the target; toNarrow() ends the same way.
    co_await setWindowSize(size);
}

QCoro::Task<> WindowSizeUtil::toNarrow() {
    const QSizeF size = WindowSize::narrow();
    co_await updateMaxSize(size);
    co_await updateMinSize(size);
    co_await setWindowSize(size);
}

QWidget* WindowSizeUtil::applyWindowBorder(QWidget* child) {
    // A null page is replaced by an empty widget, so the frame has a child to clip. The returned
    // frame has no parent yet, so the caller must give it one or delete it.
    if (!child) child = new QWidget;
    return new WindowBorderFrame(child);
}

}  // namespace doro
