/*
 * Keeps one content widget stretched over the view and turns redraw requests into frames:
 * scheduleFrame queues a single produceFrame, which paints and then emits frameDrawn.
 */
#include "root_view.h"

#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

namespace engine {

RootView::RootView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("engine.root")); }

void RootView::setContent(QWidget* content) {
    if (content_ == content) {
        scheduleFrame();
        return;
    }
    // Deferred, so content can be replaced from inside one of its own event handlers.
    if (content_) content_->deleteLater();
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    scheduleFrame();
}

void RootView::scheduleFrame() {
    if (framePending_) return;
    framePending_ = true;
    QTimer::singleShot(0, this, &RootView::produceFrame);
}

void RootView::produceFrame() {
    // Cleared before painting, so a request made during the paint or from a frameDrawn slot queues
    // another frame.
    framePending_ = false;
    if (!content_) return;  // nothing drawn by the app yet
    if (isVisible()) repaint();
    else (void)grab();  // lays out and paints the hidden tree once
    ++frameCount_;
    emit frameDrawn();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

}  // namespace engine
