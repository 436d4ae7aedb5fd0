#pragma once

#include "async.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kit {

class Timer;

struct DialogOptions {
    // A click on the barrier closes the dialog (with a null result).
    bool barrierDismissible = true;
    QColor barrierColor = QColor(0, 0, 0, 128);
    // Automation id of the barrier (the content keeps its own).
    QString name;
};

// Implemented by dialog content that guards its own dismissal and hears how it was closed.
class DialogPopGuard {
public:
    virtual ~DialogPopGuard() = default;
    // Whether a barrier tap or Escape may close the dialog.
    virtual bool canPop() const { return true; }
    // The dialog was closed with `result` (null when dismissed); the content is disposed next.
    virtual void onPopped(const QVariant& result) = 0;
};

enum class TipPlacement { Below, Above };

// A toast at the bottom edge, shown one at a time in the order handed over.
struct ToastOptions {
    qint64 durationMs = 1500;
    // Distance between the window's bottom edge and the toast.
    int bottomMargin = 42;
    // Entry and exit movement (ease-out circular), on the clock in force.
    qint64 animationMs = 500;
    // A downward drag removes the toast early.
    bool dismissibleByDrag = true;
};

// The one overlay layer of a window: dialogs (each over its own barrier, topmost last), bottom
// sheets, the global loading overlay, one toast and one anchored tip at a time. It covers its
// host widget, follows its size and lets clicks through while it shows nothing that blocks.
// Content widgets are handed over and owned (and deleted) by the layer.
//
//   kit::DialogOptions options;
//   options.barrierDismissible = false;
//   QVariant r = co_await OverlayLayer::instance()->showDialog(content, options);
//   OverlayLayer::instance()->closeDialog(buttonInsideContent, true);   // completes with true
class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayer(QWidget* host);
    ~OverlayLayer() override;

    // The layer of the app window (the last one made with setInstance, or none).
    static OverlayLayer* instance();
    static void setInstance(OverlayLayer* layer);

    // Shows `content` centred over a barrier; completes with the result it is closed with (null
    // when dismissed, or when the layer goes away first).
    QCoro::Task<QVariant> showDialog(QWidget* content, DialogOptions options = {});
    // The same without awaiting: `onClosed` gets the result. Returns the barrier entry.
    QWidget* openDialog(QWidget* content, DialogOptions options = {},
                        std::function<void(const QVariant&)> onClosed = {});
    // Shows `content` along the bottom edge, full width, over a barrier.
    QCoro::Task<QVariant> showBottomSheet(QWidget* content, DialogOptions options = {});

    // Closes the dialog or sheet holding `widget` (the content or anything inside it).
    bool closeDialog(QWidget* widget, const QVariant& result = {});
    // A barrier tap or Escape on the dialog holding `widget`: closes it with a null result when
    // its options and its content's DialogPopGuard allow (Escape asks only the guard).
    bool dismissDialog(QWidget* widget, bool byBarrier);
    bool closeTopDialog(const QVariant& result = {});
    void closeAllDialogs();
    bool isDialogOpen() const { return !dialogs_.isEmpty(); }
    int dialogCount() const { return static_cast<int>(dialogs_.size()); }
    QWidget* topDialogContent() const;

    // Shows the toast `content` near the top edge for `durationMs` (replacing a shown toast).
    void showToast(QWidget* content, qint64 durationMs = 2000);
    // Shows `content` centred at the bottom edge (its own width, capped by the layer) once the
    // bottom toasts handed over before it have gone; it takes mouse events while the rest of
    // the window stays usable.
    void enqueueToast(QWidget* content, ToastOptions options = {});
    // Runs the exit of the shown bottom toast and completes once it is gone (at once when none
    // shows). Queued toasts stay queued.
    QCoro::Task<> closeToast();
    // A bottom toast shows, leaves or waits.
    bool holdsToast() const { return bottomToast_ || !toastQueue_.isEmpty(); }
    int queuedToasts() const { return static_cast<int>(toastQueue_.size()); }
    void hideToast();
    // The shown toast: the top one, else the bottom one.
    QWidget* toast() const { return toast_ ? toast_.data() : bottomToast_.data(); }

    // Shows the loading overlay `content` over everything; false (and `content` is deleted) when
    // one is shown already.
    bool showLoading(QWidget* content);
    // False when none was shown.
    bool hideLoading();
    bool isLoadingShown() const { return !loading_.isNull(); }
    QWidget* loading() const { return loading_; }

    // Shows a tip next to `anchor` (replacing a shown tip); it goes when the anchor goes.
    void showTip(QWidget* content, QWidget* anchor, TipPlacement placement = TipPlacement::Below);
    // Shows a tip at `geometry` (layer coordinates), where it stays while it shows; it goes when
    // the anchor goes or hides (replacing a shown tip).
    void showTipAt(QWidget* content, QWidget* anchor, const QRect& geometry);
    void hideTip();
    QWidget* tip() const { return tip_; }

    // Entries: surfaces their owners place and remove themselves (menus that follow a field). An
    // entry lies above the page and under dialogs, tips and toasts, in layer coordinates; the
    // layer owns it from here on.
    void addEntry(QWidget* entry);
    // Hides `entry` and deletes it after the current event.
    void removeEntry(QWidget* entry);
    QList<QWidget*> entries() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Dialog {
        QPointer<QWidget> barrier;
        QPointer<QWidget> content;
        std::function<void(const QVariant&)> onClosed;
        bool barrierDismissible = true;
    };
    QWidget* open(QWidget* content, DialogOptions options, bool sheet, std::function<void(const QVariant&)> onClosed);
    void closeAt(int index, const QVariant& result);
    void relayout();
    void placeTip();
    void updateBlocking();
    void startBottomToast();
    void placeBottomToast();
    void tickBottomToast();
    void finishBottomToast();
    void beginToastExit();
    double toastProgress() const;

    QPointer<QWidget> host_;
    QList<Dialog> dialogs_;
    QPointer<QWidget> loading_;
    QPointer<QWidget> toast_;
    QPointer<QWidget> tip_;
    QPointer<QWidget> tipAnchor_;
    QList<QPointer<QWidget>> entries_;
    TipPlacement tipPlacement_ = TipPlacement::Below;
    std::optional<QRect> tipGeometry_;
    Timer* toastTimer_ = nullptr;

    enum class ToastPhase { Entering, Showing, Leaving };
    struct QueuedToast {
        QPointer<QWidget> content;
        ToastOptions options;
    };
    QList<QueuedToast> toastQueue_;
    QPointer<QWidget> bottomToast_;
    ToastOptions bottomOptions_;
    ToastPhase toastPhase_ = ToastPhase::Entering;
    qint64 phaseStartMs_ = 0;
    Timer* bottomTimer_ = nullptr;     // display time
    Timer* animationTimer_ = nullptr;  // movement ticks
    std::optional<int> dragStartY_;
    QList<Completer<>> toastClosed_;
};

}  // namespace kit
