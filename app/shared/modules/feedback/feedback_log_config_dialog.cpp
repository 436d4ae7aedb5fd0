/*
 * Lets the user pick how many days of logs to upload and how long they are kept, then hands both
 * numbers to an asynchronous callback. `show` builds the dialog, puts it on the overlay or in a
 * bottom sheet and waits for the value it was closed with. A chip click stores its number and
 * calls `refresh`, which redraws chips and confirm button from `range_`, `expire_` and `busy_`.
 * `confirm` awaits the callback and either closes with true or makes the dialog usable again.
 */
#include "shared/modules/feedback/feedback_log_config_dialog.h"

#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/small_elements.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/overlay.h"
#include "kit/translations.h"
#include "vexa_components/vexa/core/flow_layout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace doro {

namespace fs = feedback_style;

QString feedbackDayPhrase(int days) {
    const QString unit = kit::tr(QStringLiteral("days"));
    if (unit != QLatin1String("days")) return QStringLiteral("%1 %2").arg(days).arg(unit);
    // Exactly 1 takes the singular, so 0 reads "0 days".
    return QStringLiteral("%1 %2").arg(days).arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

namespace {

// Matches the whole translated text, so a reworded translation falls through and appears at full
// length.
QString shortLabel(const QString& text) {
    if (text == QStringLiteral("上传日志范围")) return QStringLiteral("范围");
    if (text == QLatin1String("Log Range")) return QStringLiteral("Range");
    if (text == QStringLiteral("日志过期时间")) return QStringLiteral("过期时间");
    if (text == QLatin1String("Log Expiration")) return QStringLiteral("Expiration");
    return text;
}

// Tests the translated unit itself rather than a language setting: "天" gives "近 3 天", and any
// other unit gets the English prefix, as in "Past 1 day".
QString rangeLabel(int days) {
    const bool chinese = kit::tr(QStringLiteral("days")) == QStringLiteral("天");
    return (chinese ? QStringLiteral("近 ") : QStringLiteral("Past ")) + feedbackDayPhrase(days);
}

}  // namespace

// The two starting numbers are stored as given. One without a chip, such as a range of 5, leaves
// that row unselected and still goes to the callback unless a chip is clicked.
FeedbackLogConfigDialog::FeedbackLogConfigDialog(bool desktopLayout, int rangeDays, int expireDays, OnConfirm onConfirm,
                                                 QWidget* parent)
    : QWidget(parent),
      desktopLayout_(desktopLayout),
      range_(rangeDays),
      expire_(expireDays),
      onConfirm_(std::move(onConfirm)) {
    setObjectName(QStringLiteral("feedback.upload.log.dialog"));
    // 320 less the two margins of 24 leaves 272. Three chips at their minimum width take 3 × 76 +
    // 2 × 8 = 244 and fit on one line; longer labels wrap.
    if (desktopLayout) setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    auto* title =
        fs::label(kit::tr(QStringLiteral("feedbackLogConfig")), desktopLayout ? 20 : 16, 500, fs::kText, this);
    title->setAlignment(desktopLayout ? Qt::AlignLeft : Qt::AlignHCenter);
    column->addWidget(title);
    // Builds one row for either setting; `range` picks the label, the object name and the field a
    // click writes. Each chip is also recorded in `out` with its number, which is how `refresh`
    // finds the one to highlight.
    auto chips = [&](const QList<int>& values, bool range, QList<QPair<int, QPushButton*>>& out) {
        // The options flow and wrap, 8 apart both ways.
        auto* row = new vexa::FlowLayout(8, 8);
        for (int v : values) {
            auto* chip = new QPushButton(range ? rangeLabel(v) : feedbackDayPhrase(v), this);
            chip->setObjectName(QStringLiteral("feedback.upload.log.%1.%2").arg(range ? "range" : "expire").arg(v));
            chip->setCursor(Qt::PointingHandCursor);
            chip->setMinimumWidth(76);
            // `v` and `range` are captured by value because the click comes long after this helper
            // and its loop have ended.
            connect(chip, &QPushButton::clicked, this, [this, v, range] {
                (range ? range_ : expire_) = v;
                refresh();
            });
            row->addWidget(chip);
            out << qMakePair(v, chip);
        }
        column->addLayout(row);
    };
    column->addWidget(fs::label(shortLabel(kit::tr(QStringLiteral("feedbackLogRange"))), 14, 500, fs::kText, this));
    chips({1, 3, 7}, true, rangeChips_);
    column->addSpacing(8);
    column->addWidget(fs::label(shortLabel(kit::tr(QStringLiteral("feedbackLogExpire"))), 14, 500, fs::kText, this));
    chips({7, 30}, false, expireChips_);
    column->addSpacing(desktopLayout ? 16 : 8);
    auto* footer = new QHBoxLayout();
    footer->setSpacing(desktopLayout ? 24 : 16);
    auto* cancel = new QPushButton(kit::tr(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("feedback.upload.log.cancel"));
    confirm_ = new QPushButton(this);
    confirm_->setObjectName(QStringLiteral("feedback.upload.log.confirm"));
    const int h = desktopLayout ? 36 : 44;
    const int px = desktopLayout ? 14 : 16;
    const int weight = desktopLayout ? 400 : 500;
    cancel->setFixedHeight(h);
    confirm_->setFixedHeight(h);
    cancel->setCursor(Qt::PointingHandCursor);
    // The first `arg` call fills %1 and %2 together, and the chained ones then take the lowest
    // placeholder left, so size and weight must stay in this order.
    cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:white;border:0.5px solid %2;"
                                         "border-radius:6px;font-size:%3px;font-weight:%4;}")
                              .arg(fs::css(fs::kText), fs::css(fs::kAssistBorder))
                              .arg(px)
                              .arg(weight));
    confirm_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:0.5px solid %1;"
                                           "border-radius:6px;font-size:%2px;font-weight:%3;}")
                                .arg(fs::css(fs::kBrand))
                                .arg(px)
                                .arg(weight));
    footer->addWidget(cancel, 1);
    footer->addWidget(confirm_, 1);
    column->addLayout(footer);
    // Cancel stays enabled while a confirmation is running, so the dialog can go away in the
    // middle of `confirm`.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* layer = overlayFor(this)) layer->closeDialog(this, false);
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (!busy_) confirm();
    });
    // Has to come last: it uses both chip lists and `confirm_`, and it gives the confirm button
    // its first text.
    refresh();
}

void FeedbackLogConfigDialog::refresh() {
    auto style = [this](QPushButton* chip, bool selected) {
        const QColor fg = selected ? fs::kBrand : (desktopLayout_ ? fs::kAuxText : fs::kText);
        chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:white;border:0.5px solid %2;"
                                           "border-radius:8px;padding:8px 16px;font-size:14px;font-weight:%3;}")
                                .arg(fs::css(fg), fs::css(selected ? fs::kBrand : fs::kAssistBorder))
                                .arg(selected ? 500 : 400));
        chip->setProperty("selected", selected);
    };
    for (const auto& [v, chip] : rangeChips_) style(chip, v == range_);
    for (const auto& [v, chip] : expireChips_) style(chip, v == expire_);
    confirm_->setText(busy_ ? QStringLiteral("…") : kit::tr(QStringLiteral("confirm")));
    confirm_->setEnabled(!busy_);
    confirm_->setCursor(busy_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// `busy_` is set before the wait, so the click handler ignores further clicks. It stays set after
// a success and is cleared after a failure, which leaves the dialog open with the same choices for
// another try.
QCoro::Task<> FeedbackLogConfigDialog::confirm() {
    busy_ = true;
    refresh();
    // The dialog may be destroyed during the wait; no member may be touched afterwards until
    // `self` has been tested.
    QPointer<FeedbackLogConfigDialog> self(this);
    // A missing callback counts as a failure, so the dialog stays open.
    const bool ok = onConfirm_ ? co_await onConfirm_(range_, expire_) : false;
    if (!self) co_return;
    if (ok) {
        if (auto* layer = overlayFor(this)) layer->closeDialog(this, true);
        co_return;
    }
    busy_ = false;
    refresh();
}

void FeedbackLogConfigDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), fs::kRadiusMedium, fs::kRadiusMedium);
    p.fillPath(path, Qt::white);
}

QCoro::Task<bool> FeedbackLogConfigDialog::show(bool desktopLayout, QWidget* context, int rangeDays, int expireDays,
                                                std::function<void()> onCancel, OnConfirm onConfirm) {
    // Owned here until `release` hands it to the overlay or sheet. With no overlay layer it is
    // destroyed on return, `result` stays invalid and the call ends as a cancellation.
    auto content =
        std::make_unique<FeedbackLogConfigDialog>(desktopLayout, rangeDays, expireDays, std::move(onConfirm));
    QVariant result;
    kit::OverlayLayer* layer = overlayFor(context);
    if (layer && desktopLayout) {
        kit::DialogOptions options;
        options.barrierDismissible = false;
        result = co_await layer->showDialog(content.release(), options);
    } else if (layer) {
        result = co_await AppBottomSheet::show(content.release(), context, fs::kRadiusMedium);
    }
    // The type is checked because `toBool` also converts other values, for instance the string
    // "true"; a close without any value counts as cancelled.
    const bool confirmed = result.typeId() == QMetaType::Bool && result.toBool();
    if (!confirmed && onCancel) onCancel();
    co_return confirmed;
}

}  // namespace doro
