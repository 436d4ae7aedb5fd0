/*
 * Holds one content widget and swaps it for a newly built one on refresh. Outside a build the swap
 * happens at once; during a build it is queued on the event loop, and further calls join the one
 * already queued.
 */
#include "shared/base/part_refresh_widget.h"

#include <QMetaObject>
#include <QVBoxLayout>

namespace doro {

PartRefreshWidght::PartRefreshWidght(Builder builder, QWidget* parent) : QWidget(parent), builder_(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void PartRefreshWidght::refresh() {
    if (!mounted_) return;
    if (!kit::isBuilding()) {
        build();
        return;
    }
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before building, so that a refresh from inside the builder can queue another
            // round.
            pending_ = false;
            if (mounted_) build();
        },
        Qt::QueuedConnection);
}

void PartRefreshWidght::build() {
    kit::BuildScope scope;
    ++builds_;
    // The callback may outlive the holder; the guarded pointer then makes it do nothing.
    QPointer<PartRefreshWidght> self(this);
    std::function<void()> refreshFn = [self]() {
        if (self) self->refresh();
    };
    QWidget* next = builder_ ? builder_(this, refreshFn) : nullptr;
    if (content_) {
        layout()->removeWidget(content_);
        // Deletion is deferred because the refresh may come from a signal of a widget inside the
        // old content.
        content_->deleteLater();
    }
    content_ = next;
    if (next) {
        layout()->addWidget(next);
        next->show();
    }
}

}  // namespace doro
