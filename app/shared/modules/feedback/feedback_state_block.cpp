#include "shared/modules/feedback/feedback_state_block.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/translations.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace doro {

namespace fs = feedback_style;

FeedbackStateBlock::FeedbackStateBlock(Kind kind, const QString& objectName, const QString& text,
                                       std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), onRetry_(std::move(onRetry)) {
    setObjectName(objectName);
    auto* v = new QVBoxLayout(this);
    v->addStretch(1);
    if (kind == Kind::loading) {
        v->addWidget(new CircularSpinner(24, 2, fs::kBrand, this), 0, Qt::AlignHCenter);
        v->addSpacing(100);
        v->addStretch(1);
        return;
    }
    auto* picture = new QLabel(this);
    picture->setPixmap(commonIconPixmap(
        kind == Kind::error ? QStringLiteral("icon_error.svg") : QStringLiteral("icon_nodata.svg"), QSizeF(150, 150)));
    picture->setAlignment(Qt::AlignCenter);
    v->addWidget(picture, 0, Qt::AlignHCenter);
    auto* label = fs::label(text, 14, 400, fs::kAuxText, this, objectName + QStringLiteral(".text"));
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    if (kind == Kind::error) {
        auto* retry = fs::label(kit::tr(QStringLiteral("feedbackRetry")), 14, 400, fs::kBrand, this,
                                objectName + QStringLiteral(".retry"));
        retry->setAlignment(Qt::AlignCenter);
        v->addWidget(retry);
        setCursor(Qt::PointingHandCursor);
    }
    v->addStretch(1);
}

void FeedbackStateBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onRetry_) onRetry_();
}

}  // namespace doro
