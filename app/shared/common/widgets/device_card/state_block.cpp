/*
 * Builds the placeholder for an empty or failed load and the stack that swaps it with a spinner
 * and the real content. Both factories go through the one AppStateBlock constructor, which makes a
 * label per translation key so that a language change can rewrite the texts in place.
 * LoadStateStack builds its three pages once; setState, fed by loadStateOf, only changes which
 * page is current, so widgets placed in the content column survive a reload.
 */
#include "shared/common/widgets/device_card/state_block.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/common_assets.h"

#include "kit/translations.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace doro {

AppStateBlock* AppStateBlock::empty(const QString& textKey, const QString& semanticIdentifier, QWidget* parent) {
    auto* block = new AppStateBlock(QStringLiteral("icon_nodata.png"), {textKey}, {}, parent);
    block->setObjectName(semanticIdentifier);
    // The constructor has already made a label for the single key, so first() is valid here. An
    // identifier "a.b" names that label "a.b.message".
    block->labels_.first()->setObjectName(semanticIdentifier + QStringLiteral(".message"));
    return block;
}

AppStateBlock* AppStateBlock::error(std::function<void()> retry, QWidget* parent) {
    auto* block = new AppStateBlock(QStringLiteral("icon_error.png"),
                                    {QStringLiteral("feedbackLoadFailed"), QStringLiteral("feedbackRetry")},
                                    std::move(retry), parent);
    block->setObjectName(QStringLiteral("app.error.retry"));
    block->setCursor(Qt::PointingHandCursor);
    return block;
}

AppStateBlock::AppStateBlock(const QString& picture, QStringList textKeys, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), textKeys_(std::move(textKeys)), onTap_(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(new CommonIconAsset(picture, 150, 150, std::nullopt, this), 0, Qt::AlignHCenter);
    // labels_ gets one entry per key in the same order; retranslate pairs the two lists by index
    // and depends on that.
    for (int i = 0; i < textKeys_.size(); ++i) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(i == 0 ? QStringLiteral("color:#606266;font-size:14px;")
                                    : QStringLiteral("color:#006CFF;font-size:14px;"));
        labels_ << label;
        layout->addWidget(label);
    }
    // 100 px above the centre line.
    layout->addSpacing(200);
    // The two equal stretches share the spare height, so the fixed 200 px under the texts lifts
    // the group by half of it.
    layout->addStretch(1);
    // The labels were created without text, so this first pass must come after the loop.
    retranslate();
    kit::onLanguageChanged(this, [this] { retranslate(); });
}

void AppStateBlock::retranslate() {
    for (int i = 0; i < labels_.size(); ++i) labels_[i]->setText(kit::tr(textKeys_[i]));
}

void AppStateBlock::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that took the press even if the pointer has left it; the
    // rect check makes a press dragged off the block no tap.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

// Loading wins over failed: with both flags set, as during a retry, the spinner shows and not the
// old error.
BlockLoadState loadStateOf(bool loading, bool failed) {
    if (loading) return BlockLoadState::loading;
    return failed ? BlockLoadState::error : BlockLoadState::content;
}

// The stacked layout installs itself on the owner, which must not have a layout yet. The first
// page added becomes current, so the spinner shows until setState is called.
LoadStateStack::LoadStateStack(QWidget* owner, std::function<void()> retry) : stack_(new QStackedLayout(owner)) {
    loading_ = new QWidget(owner);
    auto* centre = new QVBoxLayout(loading_);
    centre->addWidget(new LoadingWidget(24, 0, loading_), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);
    error_ = AppStateBlock::error(std::move(retry), owner);
    stack_->addWidget(error_);
    content_ = new QWidget(owner);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(16, 16, 16, 30);
    contentLayout_->setSpacing(0);
    stack_->addWidget(content_);
}

void LoadStateStack::setState(BlockLoadState state) {
    switch (state) {
        case BlockLoadState::loading:
            stack_->setCurrentWidget(loading_);
            return;
        case BlockLoadState::error:
            stack_->setCurrentWidget(error_);
            return;
        case BlockLoadState::content:
            stack_->setCurrentWidget(content_);
            return;
    }
}

}  // namespace doro
