/*
 * Builds the form's widgets section by section and keeps in members those whose content changes
 * later, such as the counters, the error line and the log switch. The type and description
 * sections append themselves to `column_`, which must exist by then, while the screenshot and log
 * sections return a widget for the caller to place. User actions are passed to the controller or
 * started as coroutines. Counters and empty labels begin with placeholder texts.
 */
#include "shared/modules/feedback/common_feedback_submit_widget.h"

#include "shared/common/utils/log/log_utils.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/image/app_image_uploader.h"
#include "shared/modules/feedback/feedback_confirm_dialog.h"
#include "shared/modules/feedback/feedback_file_picker.h"
#include "shared/modules/feedback/feedback_form_limits.h"
#include "shared/modules/feedback/feedback_image_preview_dialog.h"
#include "shared/modules/feedback/feedback_log_config_dialog.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The sections of the feedback form, top to bottom: the type choice, the description, the
// screenshots and the log upload.

namespace doro {

namespace fs = feedback_style;

namespace {

// A type choice: shares its row equally with the others and cuts its label with an ellipsis
// when the row is narrow (the side panel).
class TypeChoiceButton : public QPushButton {
public:
    // The base class is initialised before the members, so it reads `text` before `full_` takes it
    // over by move.
    TypeChoiceButton(QString text, int padding, QWidget* parent)
        : QPushButton(text, parent), full_(std::move(text)), padding_(padding) {
        // Ignoring the width hint keeps a long label from claiming more room. With equal stretch
        // in the row, the buttons then get equal widths.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        elide();
    }
    void changeEvent(QEvent* e) override {
        QPushButton::changeEvent(e);
        // A new font or style changes the text metrics, so the cut has to be worked out again even
        // though the width is the same.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) elide();
    }

private:
    void elide() {
        // Cutting starts from the full text each time, so a label grows back when the button
        // widens. With a width of 100 and a padding of 8, 82 pixels are left for the text. The
        // lower bound of 0 covers buttons narrower than their padding.
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 2 * padding_ - 2));
        // Skipping an unchanged text avoids a needless layout pass during resizing.
        if (shown != text()) setText(shown);
    }

    QString full_;
    int padding_;
};

// The log switch, drawn at 44/59 of its natural size.
class LogSwitch : public QAbstractButton {
public:
    explicit LogSwitch(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // The height leaves 4 pixels above and below the 19 pixel track drawn in paintEvent.
        setFixedSize(44, 27);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(1, 4, 42, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? fs::kBrand : QColor(0, 0, 0, 66));
        // The radius is half the track's height, which makes both ends full half circles.
        p.drawRoundedRect(track, 9.5, 9.5);
        p.setBrush(Qt::white);
        // The knob keeps 2 pixels from the end it rests at. Off, it starts at x = 3; on, the
        // track's right edge is 43, so it covers 26 to 41.
        const double x = isChecked() ? track.right() - 17 : track.left() + 2;
        p.drawEllipse(QRectF(x, track.top() + 2, 15, 15));
    }
};

// These keys go into object names and are not translated, so the names stay the same in every
// language. A value outside the enum gives an empty string.
QString typeKey(FeedbackType t) {
    switch (t) {
        case FeedbackType::suggestion:
            return QStringLiteral("suggestion");
        case FeedbackType::fault:
            return QStringLiteral("fault");
        case FeedbackType::other:
            return QStringLiteral("other");
    }
    return {};
}

// Returns a translation key, which the caller has to pass through kit::tr before showing it.
QString typeLabelKey(FeedbackType t) {
    switch (t) {
        case FeedbackType::suggestion:
            return QStringLiteral("feedbackTypeSuggestion");
        case FeedbackType::fault:
            return QStringLiteral("feedbackTypeFault");
        case FeedbackType::other:
            return QStringLiteral("feedbackTypeOther");
    }
    return {};
}

// Pushes the two groups to opposite edges with a stretch between them. Adding a widget to the
// layout also makes it a child of the new row, so labels created under another parent move here
// and are deleted with the row.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (QWidget* l : left) h->addWidget(l);
    h->addStretch(1);
    for (QWidget* r : right) h->addWidget(r);
    return w;
}

}  // namespace

void CommonFeedbackSubmitWidget::buildTypeSection(QWidget* body) {
    auto* intro = fs::label(kit::tr(QStringLiteral("feedbackSubmitDesc")), 14, 400, fs::kAuxText, body,
                            QStringLiteral("feedback.submit.desc"));
    intro->setWordWrap(true);
    column_->addWidget(intro);
    column_->addSpacing(16);
    column_->addWidget(fs::label(kit::tr(QStringLiteral("feedbackTypeLabel")), 16, 500, fs::kText, body));
    column_->addSpacing(8);
    auto* types = new QHBoxLayout();
    types->setSpacing(8);
    // This order is both the order on screen and the order in `typeButtons_`.
    for (FeedbackType t : {FeedbackType::suggestion, FeedbackType::fault, FeedbackType::other}) {
        const QString label = kit::tr(typeLabelKey(t));
        // The padding passed here serves only to work out how much of the label fits; it does not
        // itself pad the button.
        auto* b = new TypeChoiceButton(label, config_.size == FeedbackFormSize::small ? 1 : 8, body);
        b->setObjectName(QStringLiteral("feedback.type.") + typeKey(t));
        // Set explicitly so that assistive tools get the whole label even when the visible text is
        // cut.
        b->setAccessibleName(label);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(config_.size == FeedbackFormSize::small ? 32 : 36);
        types->addWidget(b, 1);
        // Keeps each type beside its button, so a button can be matched to its value without
        // relying on its text.
        typeButtons_ << qMakePair(t, b);
    }
    column_->addLayout(types);
    column_->addSpacing(16);
}

// `followup` changes only the input's object name; the layout is the same for both uses.
void CommonFeedbackSubmitWidget::buildDescriptionSection(QWidget* body, bool followup) {
    auto* star = fs::label(QStringLiteral(" *"), 14, 500, fs::kDanger, body);
    // Only a starting text: the label is kept in a member so that it can follow the input.
    counter_ =
        fs::label(QStringLiteral("0/500"), 12, 400, fs::kAuxText, body, QStringLiteral("feedback.description.counter"));
    column_->addWidget(
        row(body, {fs::label(kit::tr(QStringLiteral("feedbackDescriptionLabel")), 16, 500, fs::kText, body), star},
            {counter_}));
    column_->addSpacing(8);
    description_ = new QPlainTextEdit(body);
    description_->setObjectName(followup ? QStringLiteral("feedback.my_feedback.supplement.input")
                                         : QStringLiteral("feedback.description.input"));
    QFont df = description_->font();
    df.setPixelSize(14);
    description_->setFont(df);
    // Removes the document's own margin, which would otherwise add to any spacing around the
    // editor.
    description_->document()->setDocumentMargin(0);
    // Tab moves to the next control instead of inserting a tab character, so the form can be
    // walked through by keyboard.
    description_->setTabChangesFocus(true);
    column_->addWidget(description_);
    error_ = fs::label(QString(), 12, 400, fs::kDanger, body, QStringLiteral("feedback.description.error"));
    error_->setContentsMargins(0, 4, 0, 0);
    // A hidden widget takes no room in the layout, so the line leaves no gap while there is no
    // error.
    error_->hide();
    column_->addWidget(error_);
    column_->addSpacing(16);
}

// Returns the section without adding it to `column_`, so its position is up to the caller.
QWidget* CommonFeedbackSubmitWidget::buildScreenshotSection(QWidget* body) {
    auto* shots = new QWidget(body);
    shots->setObjectName(QStringLiteral("feedback.upload.screenshot.section"));
    auto* sv = new QVBoxLayout(shots);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    screenshotCount_ = fs::label(QStringLiteral("0/5"), 12, 400, fs::kAuxText, shots,
                                 QStringLiteral("feedback.upload.screenshot.count"));
    sv->addWidget(row(shots, {fs::label(kit::tr(QStringLiteral("feedbackScreenshotTitle")), 16, 500, fs::kText, shots)},
                      {screenshotCount_}));
    sv->addSpacing(2);
    screenshotDesc_ =
        fs::label(QString(), 12, 400, fs::kAuxText, shots, QStringLiteral("feedback.upload.screenshot.desc"));
    screenshotDesc_->setWordWrap(true);
    sv->addWidget(screenshotDesc_);
    sv->addSpacing(8);
    // The callbacks are handed to another widget, so they hold a guarded pointer and do nothing
    // once the form is gone. The controller is looked up at each call because it can be null.
    QPointer<CommonFeedbackSubmitWidget> self(this);
    AppImageUploader::Callbacks callbacks;
    callbacks.onAdd = [self] {
        if (self) kit::spawn(self->pickImages(), QStringLiteral("feedback pick"));
    };
    callbacks.onRemove = [self](int i) {
        // Removal is a direct call, while picking, retrying and previewing are coroutines that
        // need kit::spawn to run on their own.
        if (self && self->controller()) self->controller()->removeImage(i);
    };
    callbacks.onRetry = [self](int i) {
        if (self && self->controller()) kit::spawn(self->controller()->retryImage(i), QStringLiteral("feedback retry"));
    };
    callbacks.onPreview = [self](int i) {
        if (self) kit::spawn(self->openPreview(i), QStringLiteral("feedback preview"));
    };
    uploader_ = new AppImageUploader(callbacks, FeedbackFormLimits::kMaxImages, 3, config_.imageTileSize,
                                     config_.imageRunSpacing, shots);
    sv->addWidget(uploader_);
    return shots;
}

QWidget* CommonFeedbackSubmitWidget::buildLogSection(QWidget* body) {
    logSection_ = new QWidget(body);
    logSection_->setObjectName(QStringLiteral("feedback.upload.log.section"));
    auto* lv = new QVBoxLayout(logSection_);
    // The gap above belongs to the section itself, so it disappears with the section when that is
    // hidden.
    lv->setContentsMargins(0, 16, 0, 0);
    lv->setSpacing(0);
    lv->addWidget(fs::label(kit::tr(QStringLiteral("feedbackLog")), 16, 500, fs::kText, logSection_));
    lv->addSpacing(8);
    auto* box = new QWidget(logSection_);
    box->setObjectName(QStringLiteral("feedback.upload.log.box"));
    // The dots in the object name are escaped because an unescaped dot in a selector starts a
    // class name. Selecting by name also keeps the border off the labels and the switch inside the
    // box.
    box->setStyleSheet(QStringLiteral("#feedback\\.upload\\.log\\.box{border:0.5px solid %1;border-radius:8px;}")
                           .arg(fs::css(fs::kAssistBorder)));
    auto* bh = new QHBoxLayout(box);
    bh->setContentsMargins(16, 6, 16, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    for (QLabel* text : {fs::label(kit::tr(QStringLiteral("feedbackLog")), 14, 400, fs::kText, box),
                         fs::label(kit::tr(QStringLiteral("feedbackUploadLogSubtitle")), 12, 400, fs::kAuxText, box)}) {
        text->setWordWrap(true);
        texts->addWidget(text);
    }
    bh->addLayout(texts, 1);
    logSwitch_ = new LogSwitch(box);
    logSwitch_->setObjectName(QStringLiteral("feedback.upload.log.button"));
    logSwitch_->setAccessibleName(kit::tr(QStringLiteral("feedbackLog")));
    bh->addWidget(logSwitch_);
    lv->addWidget(box);
    // The readout and its edit button share one parent, so they can be shown or hidden together.
    logReadoutRow_ = new QWidget(logSection_);
    auto* rh = new QHBoxLayout(logReadoutRow_);
    rh->setContentsMargins(0, 8, 0, 0);
    logReadout_ =
        fs::label(QString(), 12, 400, fs::kAuxText, logReadoutRow_, QStringLiteral("feedback.upload.log.readout"));
    rh->addWidget(logReadout_, 1);
    auto* edit = new QPushButton(kit::tr(QStringLiteral("feedbackEdit")), logReadoutRow_);
    edit->setObjectName(QStringLiteral("feedback.upload.log.edit"));
    edit->setFlat(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:14px;}").arg(fs::css(fs::kBrand)));
    rh->addWidget(edit, 0, Qt::AlignTop);
    lv->addWidget(logReadoutRow_);

    // Passing `this` as the context makes Qt drop the connection when the form is destroyed.
    connect(edit, &QPushButton::clicked, this, [this] { kit::spawn(openLogConfig(), QStringLiteral("feedback log")); });
    // Uses `clicked`, not `toggled`: the setChecked call below emits only `toggled`, so it cannot
    // run this handler again.
    connect(logSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (!controller()) return;
        // The switch follows the controller, not the click.
        logSwitch_->setChecked(controller()->logEnabled.value());
        if (on) kit::spawn(openLogConfig(), QStringLiteral("feedback log"));
        else controller()->closeLog();
    });
    return logSection_;
}

}  // namespace doro
