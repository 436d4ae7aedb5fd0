/*
 * Builds one centred column holding a spinner, an empty picture or an error picture, chosen once
 * by the kind passed to the constructor. Nothing changes the kind afterwards, so another state
 * needs another block. The retry callback is kept in the block and also handed to the error
 * widget, which lets a click on either of them start the retry.
 */
#include "shared/modules/feedback/feedback_state_block.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/status_blocks.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/translations.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

namespace doro {

namespace fs = feedback_style;

FeedbackStateBlock::FeedbackStateBlock(NetworkWatch& watch, kit::Translations& translations, Kind kind,
                                       const QString& objectName, const QString& text, std::function<void()> onRetry,
                                       QWidget* parent)
    : QWidget(parent), onRetry_(std::move(onRetry)) {
    setObjectName(objectName);
    auto* v = new QVBoxLayout(this);
    v->addStretch(1);
    if (kind == Kind::loading) {
        v->addWidget(new CircularSpinner(24, 2, fs::kBrand, this), 0, Qt::AlignHCenter);
        // The fixed space below the spinner shares the middle with it, so the spinner sits roughly
        // 50 pixels above the true centre.
        v->addSpacing(100);
        v->addStretch(1);
        return;
    }
    if (kind == Kind::empty) {
        AppVexaEmptyParams empty;
        empty.image = QStringLiteral("packages/shared/assets/icons/icon_nodata.png");
        empty.imageSize = 150;
        empty.description = text;
        v->addWidget(new AppVexaEmpty(empty, this));
    } else {
        // The block retries on a click anywhere; its texts follow the network state.
        AppVexaErrorParams error;
        error.image = QStringLiteral("packages/shared/assets/icons/icon_error.png");
        error.imageSize = 150;
        // An empty text or the general load failure text is not passed on, which leaves the error
        // widget free to choose its own wording. A more specific text replaces it.
        if (!text.isEmpty() && text != kit::tr(QStringLiteral("feedbackLoadFailed"))) error.message = text;
        error.onRetry = onRetry_;
        v->addWidget(new AppVexaError(watch, translations, error, this));
        setCursor(Qt::PointingHandCursor);
    }
    v->addStretch(1);
}

void FeedbackStateBlock::mouseReleaseEvent(QMouseEvent* event) {
    // The kind is not checked here: a block built without a callback simply ignores clicks.
    if (event->button() == Qt::LeftButton && onRetry_) onRetry_();
}

}  // namespace doro
