/*
 * Keeps every floating surface of a host widget in one stretched layer: dialogs on their barriers,
 * the loading overlay, a tip and a top toast are children of the layer. Each change to these ends
 * in updateBlocking(), which decides whether the layer shows, whether it takes the mouse, and how
 * its children are placed and stacked. Bottom toasts and entries are children of the host instead,
 * so they can be clicked while the layer lets the pointer through. A bottom toast runs from
 * Entering through Showing to Leaving, driven by single-shot timers and the shared clock, and its
 * end starts the next one in the queue.
 */
#include "overlay.h"

#include "clock.h"
#include "mountable.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

// A QPointer, so instance() gives null rather than a dangling pointer once the layer is destroyed.
QPointer<OverlayLayer> g_layer;

// The dimmed surface under one dialog; a click on it (not on the content) may dismiss.
class DialogBarrier : public QWidget {
public:
    DialogBarrier(OverlayLayer* layer, const DialogOptions& options)
        : QWidget(layer), layer_(layer), options_(options) {
        setObjectName(options.name.isEmpty() ? QStringLiteral("kit.overlay.barrier") : options.name);
        // Without a system background, the translucent colour filled in paintEvent() blends with
        // what lies beneath.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), options_.barrierColor);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the press ends its way up the parent chain, even when the dialog refuses to
        // close.
        event->accept();
        if (layer_) layer_->dismissDialog(this, true);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Qt passes a key that the content ignores up to its parent, which is how Escape arrives
        // here. It is accepted before the guard is asked, so a refused Escape goes no further
        // either.
        if (event->key() == Qt::Key_Escape && layer_) {
            event->accept();
            layer_->dismissDialog(this, false);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QPointer<OverlayLayer> layer_;
    DialogOptions options_;
};

}  // namespace

OverlayLayer::OverlayLayer(QWidget* host) : QWidget(host), host_(host) {
    setObjectName(QStringLiteral("kit.overlay"));
    // Matches the empty state; updateBlocking() switches it off once a dialog or the loading
    // overlay appears.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    toastTimer_ = new Timer(this);
    toastTimer_->setSingleShot(true);
    connect(toastTimer_, &Timer::timeout, this, &OverlayLayer::hideToast);
    bottomTimer_ = new Timer(this);
    bottomTimer_->setSingleShot(true);
    connect(bottomTimer_, &Timer::timeout, this, &OverlayLayer::beginToastExit);
    animationTimer_ = new Timer(this);
    // Single-shot because tickBottomToast() arms each next tick itself, with a shorter interval
    // for the last one.
    animationTimer_->setSingleShot(true);
    connect(animationTimer_, &Timer::timeout, this, &OverlayLayer::tickBottomToast);
    if (host_) {
        host_->installEventFilter(this);
        setGeometry(host_->rect());
    }
    hide();
}

OverlayLayer::~OverlayLayer() {
    // Whoever awaits a dialog hears of its end, with a null result.
    auto dialogs = std::move(dialogs_);
    // The list is emptied before any callback runs, so a callback that queries the layer finds no
    // open dialogs and the loop walks only its own copy.
    dialogs_.clear();
    for (auto& d : dialogs) {
        if (d.content) disposeTree(d.content);
        if (d.onClosed) d.onClosed(QVariant());
    }
    if (g_layer == this) g_layer = nullptr;
    // Queued and bottom toasts normally belong to the host, so deleting the layer's children would
    // not remove them.
    for (auto& q : toastQueue_)
        if (q.content) q.content->deleteLater();
    if (bottomToast_) bottomToast_->deleteLater();
    // Coroutines suspended in closeToast() are completed here too; otherwise they would wait
    // forever.
    auto waiting = std::move(toastClosed_);
    for (auto& w : waiting) w.complete();
}

OverlayLayer* OverlayLayer::instance() { return g_layer; }
void OverlayLayer::setInstance(OverlayLayer* layer) { g_layer = layer; }

// A QCoro task starts running when called, so the dialog opens at once and not only when the task
// is awaited. The callback holds a copy of the completer that is awaited here. Nothing after the
// await touches the layer, since its destructor may be what completes the wait.
QCoro::Task<QVariant> OverlayLayer::showDialog(QWidget* content, DialogOptions options) {
    Completer<QVariant> done;
    open(content, std::move(options), false, [done](const QVariant& r) mutable { done.complete(r); });
    co_return co_await done;
}

QCoro::Task<QVariant> OverlayLayer::showBottomSheet(QWidget* content, DialogOptions options) {
    Completer<QVariant> done;
    open(content, std::move(options), true, [done](const QVariant& r) mutable { done.complete(r); });
    co_return co_await done;
}

QWidget* OverlayLayer::openDialog(QWidget* content, DialogOptions options,
                                  std::function<void(const QVariant&)> onClosed) {
    return open(content, std::move(options), false, std::move(onClosed));
}

// Common path of dialogs and sheets, which differ only in the layout. Adding the content to the
// layout makes it a child of the barrier, and closeDialog() and dismissDialog() rely on that
// parent chain to find the dialog.
QWidget* OverlayLayer::open(QWidget* content, DialogOptions options, bool sheet,
                            std::function<void(const QVariant&)> onClosed) {
    auto* barrier = new DialogBarrier(this, options);
    if (sheet) {
        auto* layout = new QVBoxLayout(barrier);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height and pushes the sheet to the bottom edge, while the
        // layout gives it the full width.
        layout->addStretch(1);
        layout->addWidget(content);
    } else {
        auto* layout = new QGridLayout(barrier);
        layout->setContentsMargins(0, 0, 0, 0);
        // The alignment keeps the content at its preferred size; without it the content would fill
        // the whole cell and cover the barrier.
        layout->addWidget(content, 0, 0, Qt::AlignCenter);
    }
    // Appending makes this the topmost dialog, because relayout() raises the barriers in list
    // order.
    dialogs_.append(Dialog{barrier, content, std::move(onClosed), options.barrierDismissible});
    barrier->setGeometry(rect());
    barrier->setFocusPolicy(Qt::StrongFocus);
    barrier->show();
    mount(content);
    // Keys typed in the dialog stay in it; an unhandled Escape reaches the barrier.
    if (!content->isAncestorOf(QApplication::focusWidget())) barrier->setFocus();
    updateBlocking();
    return barrier;
}

QWidget* OverlayLayer::topDialogContent() const {
    return dialogs_.isEmpty() ? nullptr : dialogs_.last().content.data();
}

// Climbs from the widget through its parents until it meets a barrier, so the barrier itself also
// counts as a match. parentWidget() crosses window borders, so a popup parented to the content
// finds its dialog too. Neither barrierDismissible nor canPop() is asked: this is the deliberate
// close with a result. A null or unrelated widget gives false.
bool OverlayLayer::closeDialog(QWidget* widget, const QVariant& result) {
    for (int i = static_cast<int>(dialogs_.size()) - 1; i >= 0; --i) {
        QWidget* barrier = dialogs_[i].barrier;
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (w == barrier) {
                closeAt(i, result);
                return true;
            }
            if (w == this) break;
        }
    }
    return false;
}

// Returns false both when no dialog holds the widget and when the dialog refuses, so a caller
// can't tell the two apart.
bool OverlayLayer::dismissDialog(QWidget* widget, bool byBarrier) {
    for (int i = static_cast<int>(dialogs_.size()) - 1; i >= 0; --i) {
        QWidget* barrier = dialogs_[i].barrier;
        if (!barrier || (barrier != widget && !barrier->isAncestorOf(widget))) continue;
        if (byBarrier && !dialogs_[i].barrierDismissible) return false;
        // The cast goes sideways from QWidget to the guard interface. It gives null for content
        // without a guard and for content already destroyed, and neither holds the dialog open.
        if (auto* guard = dynamic_cast<DialogPopGuard*>(dialogs_[i].content.data()); guard && !guard->canPop())
            return false;
        closeAt(i, QVariant());
        return true;
    }
    return false;
}

bool OverlayLayer::closeTopDialog(const QVariant& result) {
    if (dialogs_.isEmpty()) return false;
    closeAt(static_cast<int>(dialogs_.size()) - 1, result);
    return true;
}

// Closes from the top down and checks the list afresh each time, so a dialog opened by a close
// callback is closed as well.
void OverlayLayer::closeAllDialogs() {
    while (!dialogs_.isEmpty()) closeTopDialog();
}

// The order matters. The dialog leaves the list first, so a nested call can't close it twice; the
// guard hears the result while its content still exists; onClosed runs last, when the layer is
// already consistent and may be given a new dialog.
void OverlayLayer::closeAt(int index, const QVariant& result) {
    Dialog d = dialogs_.takeAt(index);
    if (auto* guard = dynamic_cast<DialogPopGuard*>(d.content.data())) guard->onPopped(result);
    if (d.content) disposeTree(d.content);
    if (d.barrier) {
        d.barrier->hide();
        // Deletion is deferred because this may be running inside the barrier's own mouse or key
        // handler. The content goes with it as its child.
        d.barrier->deleteLater();
    }
    updateBlocking();
    if (d.onClosed) d.onClosed(result);
}

void OverlayLayer::showToast(QWidget* content, qint64 durationMs) {
    if (toast_) toast_->deleteLater();
    toast_ = content;
    content->setParent(this);
    content->adjustSize();
    // setParent() hides a widget, so it has to be shown again. Its position comes from relayout(),
    // reached through updateBlocking().
    content->show();
    toastTimer_->start(durationMs);
    updateBlocking();
}

void OverlayLayer::hideToast() {
    toastTimer_->stop();
    if (toast_) {
        toast_->hide();
        toast_->deleteLater();
        // deleteLater() leaves the pointer set until the event loop runs, so it is cleared by
        // hand; otherwise updateBlocking() would still count the toast and keep the layer visible.
        toast_ = nullptr;
    }
    updateBlocking();
}

void OverlayLayer::enqueueToast(QWidget* content, ToastOptions options) {
    QWidget* parent = host_ ? host_.data() : static_cast<QWidget*>(this);
    content->setParent(parent);
    content->hide();
    toastQueue_.append(QueuedToast{content, options});
    // With a toast already on screen the new one just waits; finishBottomToast() takes it from the
    // queue.
    if (!bottomToast_) startBottomToast();
}

QCoro::Task<> OverlayLayer::closeToast() {
    if (!bottomToast_) co_return;
    Completer<> closed;
    // Registered before the exit begins: with animationMs at 0 the exit finishes inside
    // beginToastExit(), and a completer added afterwards would miss it. If the toast is already
    // leaving, the caller simply joins those waiting.
    toastClosed_.append(closed);
    if (toastPhase_ != ToastPhase::Leaving) beginToastExit();
    co_await closed;
}

void OverlayLayer::startBottomToast() {
    while (!toastQueue_.isEmpty() && !bottomToast_) {
        QueuedToast next = toastQueue_.takeFirst();
        // A queued widget may have been destroyed while waiting; it is skipped and the next one is
        // tried.
        if (!next.content) continue;
        bottomToast_ = next.content;
        bottomOptions_ = next.options;
    }
    if (!bottomToast_) return;
    bottomToast_->installEventFilter(this);
    bottomToast_->adjustSize();
    bottomToast_->show();
    bottomToast_->raise();
    dragStartY_.reset();
    toastPhase_ = ToastPhase::Entering;
    phaseStartMs_ = Clock::instance().nowMs();
    // At progress 0 this puts the toast just below the parent's bottom edge, ready for the first
    // tick. Without animation the progress is 1 and it lands at its resting place at once.
    placeBottomToast();
    if (bottomOptions_.animationMs > 0) {
        animationTimer_->start(std::min<qint64>(16, bottomOptions_.animationMs));
    } else {
        toastPhase_ = ToastPhase::Showing;
        bottomTimer_->start(bottomOptions_.durationMs);
    }
}

double OverlayLayer::toastProgress() const {
    if (bottomOptions_.animationMs <= 0) return 1.0;
    // The clamp covers a tick that comes late and a clock that steps back. Halfway through, t =
    // 0.5 gives sqrt(1 - 0.25), about 0.87, so the movement is fast at first and slows towards the
    // end.
    const double t =
        std::clamp(double(Clock::instance().nowMs() - phaseStartMs_) / double(bottomOptions_.animationMs), 0.0, 1.0);
    // Ease-out circular.
    return std::sqrt(1.0 - (t - 1.0) * (t - 1.0));
}

// Computes the position from the current phase and time alone, so a host resize can call it in
// mid-movement. With a parent 800 high, a margin of 42 and a toast 40 high, the rest position is
// 718 and the hidden one 800; a shown share of 0.5 gives 759.
void OverlayLayer::placeBottomToast() {
    if (!bottomToast_) return;
    QWidget* parent = bottomToast_->parentWidget();
    if (!parent) return;
    const QSize size = bottomToast_->sizeHint().boundedTo(parent->size());
    const int restY = parent->height() - bottomOptions_.bottomMargin - size.height();
    const int hiddenY = parent->height();
    double shown = 1.0;
    if (toastPhase_ == ToastPhase::Entering) shown = toastProgress();
    if (toastPhase_ == ToastPhase::Leaving) shown = 1.0 - toastProgress();
    const int y = int(std::lround(hiddenY + (restY - hiddenY) * shown));
    bottomToast_->setGeometry(QRect(QPoint((parent->width() - size.width()) / 2, y), size));
    bottomToast_->raise();
}

void OverlayLayer::tickBottomToast() {
    if (!bottomToast_) {
        animationTimer_->stop();
        return;
    }
    const qint64 remaining = bottomOptions_.animationMs - (Clock::instance().nowMs() - phaseStartMs_);
    placeBottomToast();
    if (remaining > 0) {
        // The last tick lands on the end of the movement.
        animationTimer_->start(std::min<qint64>(16, remaining));
        return;
    }
    if (toastPhase_ == ToastPhase::Entering) {
        toastPhase_ = ToastPhase::Showing;
        bottomTimer_->start(bottomOptions_.durationMs);
    } else if (toastPhase_ == ToastPhase::Leaving) {
        finishBottomToast();
    }
}

// Reached from the display timer and from closeToast(). A second call during the exit does
// nothing, so the movement isn't restarted.
void OverlayLayer::beginToastExit() {
    if (!bottomToast_ || toastPhase_ == ToastPhase::Leaving) return;
    bottomTimer_->stop();
    // Leaving mid-entry starts from where the toast is.
    const qint64 now = Clock::instance().nowMs();
    const qint64 elapsed =
        toastPhase_ == ToastPhase::Entering ? std::min<qint64>(now - phaseStartMs_, bottomOptions_.animationMs) : 0;
    toastPhase_ = ToastPhase::Leaving;
    phaseStartMs_ = elapsed > 0 ? now - (bottomOptions_.animationMs - elapsed) : now;
    if (bottomOptions_.animationMs > 0) {
        animationTimer_->start(std::min<qint64>(16, bottomOptions_.animationMs));
    } else {
        finishBottomToast();
    }
}

// Every bottom toast that is shown and then leaves ends here, whether after its exit movement,
// without one, or by a drag. Both timers are stopped so that no old timeout acts on the next
// toast.
void OverlayLayer::finishBottomToast() {
    animationTimer_->stop();
    bottomTimer_->stop();
    if (bottomToast_) {
        bottomToast_->removeEventFilter(this);
        bottomToast_->hide();
        bottomToast_->deleteLater();
        bottomToast_ = nullptr;
    }
    // The waiters are moved out first, so a closeToast() called while they complete is added to a
    // fresh list and not to the one being walked.
    auto waiting = std::move(toastClosed_);
    toastClosed_.clear();
    for (auto& w : waiting) w.complete();
    startBottomToast();
}

bool OverlayLayer::showLoading(QWidget* content) {
    if (loading_) {
        content->deleteLater();
        return false;
    }
    loading_ = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    mount(content);
    updateBlocking();
    return true;
}

bool OverlayLayer::hideLoading() {
    if (!loading_) return false;
    QWidget* w = loading_;
    // Cleared before the content is disposed, so code run by the disposal already sees no loading
    // overlay.
    loading_ = nullptr;
    disposeTree(w);
    w->hide();
    w->deleteLater();
    updateBlocking();
    return true;
}

void OverlayLayer::showTip(QWidget* content, QWidget* anchor, TipPlacement placement) {
    // A rectangle left by an earlier showTipAt() would override placement by the anchor.
    tipGeometry_.reset();
    if (tip_) tip_->deleteLater();
    if (tipAnchor_) tipAnchor_->removeEventFilter(this);
    tip_ = content;
    tipAnchor_ = anchor;
    tipPlacement_ = placement;
    content->setParent(this);
    content->adjustSize();
    content->show();
    if (anchor) {
        anchor->installEventFilter(this);
        connect(anchor, &QObject::destroyed, this, &OverlayLayer::hideTip, Qt::UniqueConnection);
    }
    updateBlocking();
}

void OverlayLayer::showTipAt(QWidget* content, QWidget* anchor, const QRect& geometry) {
    showTip(content, anchor);
    // Set after showTip(), which clears it. That call has already placed the tip by its anchor, so
    // it is placed again here.
    tipGeometry_ = geometry;
    placeTip();
}

void OverlayLayer::hideTip() {
    tipGeometry_.reset();
    if (tip_) {
        tip_->hide();
        tip_->deleteLater();
        tip_ = nullptr;
    }
    if (tipAnchor_) tipAnchor_->removeEventFilter(this);
    tipAnchor_ = nullptr;
    updateBlocking();
}

void OverlayLayer::addEntry(QWidget* entry) {
    if (!entry || !host_) return;
    // Entries sit in the host, under the layer: the layer stays transparent to the pointer while
    // only tips or toasts show, so an entry keeps taking its clicks.
    entries_.removeAll(nullptr);
    entries_.append(entry);
    entry->setParent(host_);
    entry->show();
    entry->raise();
    if (isVisible()) raise();
}

void OverlayLayer::removeEntry(QWidget* entry) {
    if (!entry) return;
    entries_.removeAll(entry);
    entries_.removeAll(nullptr);
    entry->hide();
    // Deferred deletion lets an entry remove itself from its own event handler.
    entry->deleteLater();
}

QList<QWidget*> OverlayLayer::entries() const {
    QList<QWidget*> out;
    for (const auto& e : entries_)
        if (e) out.append(e);
    return out;
}

void OverlayLayer::placeTip() {
    if (!tip_) return;
    if (tipGeometry_) {
        tip_->setGeometry(*tipGeometry_);
        return;
    }
    if (!tipAnchor_) return;
    // Anchor and layer need not be related as parent and child, so the position goes through their
    // common window. The anchor must therefore be in the same window as the layer.
    const QPoint topLeft = tipAnchor_->mapTo(window(), QPoint(0, 0));
    const QPoint origin = mapFrom(window(), topLeft);
    const QSize size = tip_->sizeHint();
    int x = origin.x() + (tipAnchor_->width() - size.width()) / 2;
    int y =
        tipPlacement_ == TipPlacement::Below ? origin.y() + tipAnchor_->height() + 4 : origin.y() - size.height() - 4;
    // The inner max keeps the upper bound from going below 0, as std::clamp requires; a tip wider
    // than the layer starts at 0. With a layer 300 wide, a tip of 100 and an anchor 20 wide at
    // 280, x is first 240 and then held at 200.
    x = std::clamp(x, 0, std::max(0, width() - size.width()));
    y = std::clamp(y, 0, std::max(0, height() - size.height()));
    tip_->setGeometry(QRect(QPoint(x, y), size));
}

// Each raise() puts its widget above the earlier ones, so the sequence sets the stacking: dialogs
// in opening order, then loading, tip and toast.
void OverlayLayer::relayout() {
    for (const Dialog& d : dialogs_)
        if (d.barrier) {
            d.barrier->setGeometry(rect());
            d.barrier->raise();
        }
    if (loading_) {
        loading_->setGeometry(rect());
        loading_->raise();
    }
    if (tip_) {
        placeTip();
        tip_->raise();
    }
    if (toast_) {
        // Capping the width at 32 less than the layer leaves at least 16 on either side: in a
        // layer 400 wide, the widest toast is 368 and starts at x = 16.
        const QSize size = toast_->sizeHint().boundedTo(QSize(std::max(0, width() - 32), height()));
        toast_->setGeometry(QRect(QPoint((width() - size.width()) / 2, 48), size));
        toast_->raise();
    }
}

// Must run after any change to dialogs_, loading_, toast_ or tip_. Only dialogs and loading block
// the mouse; a tip or toast makes the layer visible but lets clicks through.
void OverlayLayer::updateBlocking() {
    const bool blocking = !dialogs_.isEmpty() || loading_;
    const bool anything = blocking || toast_ || tip_;
    setAttribute(Qt::WA_TransparentForMouseEvents, !blocking);
    if (host_) setGeometry(host_->rect());
    relayout();
    if (anything) {
        show();
        raise();
        // The bottom toast is a sibling of the layer, so raising the layer has just covered it.
        if (bottomToast_) bottomToast_->raise();
    } else {
        hide();
    }
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        if (event->type() == QEvent::Resize) {
            setGeometry(host_->rect());
            relayout();
            placeBottomToast();
        } else {
            // A new child of the host is stacked above its siblings, so the layer and then the
            // bottom toast are brought back to the front.
            if (isVisible()) raise();
            if (bottomToast_) bottomToast_->raise();
        }
    } else if (watched == tipAnchor_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeTip();
    } else if (watched == tipAnchor_ && event->type() == QEvent::Hide) {
        // Qt also sends Hide when a parent of the anchor is hidden, so the tip goes with the page
        // around it.
        hideTip();
    } else if (watched == bottomToast_ && bottomOptions_.dismissibleByDrag) {
        // A downward drag of more than a third of the toast's height removes it.
        if (event->type() == QEvent::MouseButtonPress) {
            dragStartY_ = dynamic_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
        } else if (event->type() == QEvent::MouseMove && dragStartY_) {
            const int dy = dynamic_cast<QMouseEvent*>(event)->globalPosition().toPoint().y() - *dragStartY_;
            // The 8 is a floor for low toasts: a height of 60 needs more than 20 pixels, a height
            // of 18 more than 8 instead of 6. Upward movement gives a negative distance and never
            // counts.
            if (dy > std::max(8, bottomToast_->height() / 3)) {
                dragStartY_.reset();
                finishBottomToast();
                // The toast is already hidden and due for deletion, so the move is not passed on
                // to it.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragStartY_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kit
