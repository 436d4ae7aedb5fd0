/*
 * Shows one short message as a rounded pill at the bottom of the window. The normal, error and
 * result helpers all end in showFeedbackToast, which drops blank text, waits for an earlier toast
 * to close and then queues a new pill on the overlay layer. The pill measures its text once, in
 * the constructor, and fixes its own size from that, so a different message needs a new pill.
 */
#include "shared/common/widgets/feedback_toast.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/overlay.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace doro {
namespace {
constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kMin = 128;
constexpr int kMax = 300;
// Exceeds the two side paddings (2 * 16 = 32) by 12 px, so a text that fits on one line has some
// slack in the label and isn't wrapped by rounding.
constexpr int kExtra = 44;
constexpr qint64 kDisplayMs = 1500;
constexpr qint64 kAnimationMs = 500;

QFont toastFont() {
    QFont f;
    f.setPixelSize(int(std::lround(vexa::VexaTheme::fontSize().bodyText())));
    f.setWeight(QFont::Normal);
    return f;
}
}  // namespace

QString feedbackToastMessageSemanticsIdentifier(const QString& identifier) {
    return identifier + QStringLiteral(".message");
}

FeedbackToastGeometry feedbackToastGeometry(double textWidth) {
    // A text 60 wide wants 104 and gets the minimum 128; 100 wants and gets 144; 257 wants 301,
    // gets 300 and wraps.
    const double wanted = textWidth + kExtra;
    FeedbackToastGeometry g;
    g.width = int(std::ceil(std::clamp(wanted, double(kMin), double(kMax))));
    // Tests the sum before clamping, since the clamped width can't pass 300. At exactly 300 the
    // text is still centred.
    g.leftAligned = wanted > kMax;
    return g;
}

FeedbackToastPill::FeedbackToastPill(const QString& message, FeedbackToastType type,
                                     const std::optional<QString>& identifier, QWidget* parent)
    : QWidget(parent), type_(type) {
    fill_ = type == FeedbackToastType::error ? vexa::VexaTheme::colorBg().bgErrorToast() : QColor(0, 0, 0, 217);
    setObjectName(identifier.value_or(QStringLiteral("feedback.toast")));
    setAttribute(Qt::WA_TranslucentBackground);
    const QFont font = toastFont();
    // Must use the font the label gets below, or the width and the wrapping would disagree.
    geometry_ = feedbackToastGeometry(QFontMetricsF(font).horizontalAdvance(message));
    label_ = new QLabel(message, this);
    label_->setObjectName(identifier ? feedbackToastMessageSemanticsIdentifier(*identifier)
                                     : QStringLiteral("feedback.toast.message"));
    // Keeps a message that contains tags from being rendered as markup, which QLabel would
    // otherwise detect by itself.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setFont(font);
    label_->setAlignment(geometry_.leftAligned ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, vexa::VexaTheme::colorFg().inverse());
    label_->setPalette(pal);
    if (identifier) {
        setAccessibleName(message);
        label_->setAccessibleName(message);
    }
    const int inner = geometry_.width - 2 * kPadH;
    // Needs word wrap and the font to be set already: without wrapping QLabel has no height for a
    // width and answers -1.
    const int textHeight = label_->heightForWidth(inner);
    label_->setGeometry(kPadH, kPadV, inner, textHeight);
    setFixedSize(geometry_.width, textHeight + 2 * kPadV);
}

void FeedbackToastPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

QCoro::Task<> showFeedbackToast(QString message, FeedbackToastType type, std::optional<double> bottomMarginExtra,
                                std::optional<QString> semanticsIdentifier) {
    if (message.trimmed().isEmpty()) co_return;
    // The layer can be destroyed while the coroutine is suspended below, so it is held weakly and
    // tested again after the wait.
    QPointer<kit::OverlayLayer> layer = kit::OverlayLayer::instance();
    if (!layer) co_return;
    if (layer->holdsToast()) {
        co_await layer->closeToast();
        if (!layer) co_return;
    }
    kit::ToastOptions options;
    options.durationMs = kDisplayMs;
    options.animationMs = kAnimationMs;
    options.bottomMargin = int(std::lround(bottomMarginExtra.value_or(42)));
    options.dismissibleByDrag = true;
    // The pill is created only after the last early return, so no return leaves a widget without
    // an owner.
    layer->enqueueToast(new FeedbackToastPill(message, type, semanticsIdentifier), options);
}

QCoro::Task<> showFeedbackNormalToast(QString message, std::optional<double> bottomMarginExtra,
                                      std::optional<QString> semanticsIdentifier) {
    return showFeedbackToast(std::move(message), FeedbackToastType::normal, bottomMarginExtra,
                             std::move(semanticsIdentifier));
}

QCoro::Task<> showFeedbackErrorToast(QString message, std::optional<double> bottomMarginExtra,
                                     std::optional<QString> semanticsIdentifier) {
    return showFeedbackToast(std::move(message), FeedbackToastType::error, bottomMarginExtra,
                             std::move(semanticsIdentifier));
}

void showFeedbackResToast(const QString& message, bool success, const std::optional<QString>& semanticsIdentifier) {
    // The task takes its arguments by value, so the caller's strings may go away while it is still
    // waiting. The empty margin selects the default of 42.
    kit::spawn(showFeedbackToast(message, success ? FeedbackToastType::normal : FeedbackToastType::error, std::nullopt,
                                 semanticsIdentifier),
               QStringLiteral("showFeedbackResToast"));
}

}  // namespace doro
