/*
 * Draws the feedback form and leads the user through picking screenshots, choosing logs,
 * previewing and sending. Edits go to the controller, whose reactive values call back into
 * rebuild(), which refreshes the whole form from them. build() creates the widgets in the
 * constructor, and initState() connects them once there is a controller. The dialog flows are
 * coroutines that first move the focus off the description and check after a wait that the form
 * still exists.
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

namespace doro {

namespace fs = feedback_style;

// Counts characters as a reader sees them, so an emoji stored as two UTF-16 units counts as one.
// The finder starts at 0 and returns -1 past the end: "ab" gives 1, 2, -1 and so a count of 2.
int feedbackGraphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

// Cuts only at a grapheme boundary, so a combined character is never split. With "abc" and a max
// of 2 the end moves to 1, then 2, and "ab" is returned; a text with fewer than max graphemes
// comes back whole.
QString feedbackGraphemeLeft(const QString& text, int max) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < max) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

namespace {

const QString kCommonFeedbackSubmitWidgetTag = QStringLiteral("FeedbackForm");

QString hintKey(FeedbackType t) {
    // There is no default label, so compilers can warn when a new type has no case here.
    switch (t) {
        case FeedbackType::fault:
            return QStringLiteral("feedbackDescriptionHintFault");
        case FeedbackType::other:
            return QStringLiteral("feedbackDescriptionHintOther");
        case FeedbackType::suggestion:
            break;
    }
    return QStringLiteral("feedbackDescriptionHint");
}

}  // namespace

CommonFeedbackSubmitWidget::CommonFeedbackSubmitWidget(CommonFeedbackSubmitConfig config, FeedbackServices services,
                                                       QWidget* parent)
    : BaseView(parent), config_(std::move(config)), services_(services) {
    setObjectName(config_.mode == FeedbackFormMode::followup ? QStringLiteral("feedback.followup.module")
                                                             : QStringLiteral("feedback.submit.module"));
    build();
}

CommonFeedbackSubmitWidget::~CommonFeedbackSubmitWidget() = default;

std::shared_ptr<CommonFeedbackSubmitController> CommonFeedbackSubmitWidget::createController() {
    return std::make_shared<CommonFeedbackSubmitController>(config_, services_.devices, services_.client,
                                                            services_.clock);
}

// Runs from the constructor, so the submit button starts as not loading and the first rebuild()
// brings in the real state. The sections scroll, while the submit button sits below the scroll
// area and stays in view. A follow-up gets no type section because its type is fixed by the
// config.
void CommonFeedbackSubmitWidget::build() {
    const bool followup = config_.mode == FeedbackFormMode::followup;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // An invisible widget that exists to take the keyboard focus away from the description. Click
    // focus lets setFocus() work on it while keeping it out of the tab order.
    parking_ = new QWidget(this);
    parking_->setObjectName(QStringLiteral("feedback.focus.parking"));
    parking_->setFocusPolicy(Qt::ClickFocus);
    parking_->setFixedSize(0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim bar without arrow buttons, so the form keeps its width.
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{background:transparent;width:4px;margin:0;}"
                       "QScrollBar::handle:vertical{background:%1;border-radius:2px;min-height:24px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
            .arg(fs::css(fs::kDisabledText)));
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("feedback.form.body"));
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    if (!followup) buildTypeSection(body);
    buildDescriptionSection(body, followup);
    column_->addWidget(buildScreenshotSection(body));
    column_->addWidget(buildLogSection(body));
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column_->addStretch(1);

    outer->addSpacing(24);
    submitSlot_ = new QVBoxLayout();
    submitSlot_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(submitSlot_);
    placeSubmit(false);
}

void CommonFeedbackSubmitWidget::initState() {
    BaseView::initState();
    CommonFeedbackSubmitController* c = controller();
    // Filled in before the signal is connected, so the starting text is not reported back as an
    // edit.
    description_->setPlainText(c->content.value());
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        // syncing_ is set while the code itself replaces the text; without it setPlainText() would
        // enter this handler again.
        if (syncing_ || !controller()) return;
        const QString text = description_->toPlainText();
        if (feedbackGraphemeCount(text) > FeedbackFormLimits::kMaxContentLength) {
            // Refuse the input beyond the limit.
            syncing_ = true;
            const QString cut = feedbackGraphemeLeft(text, FeedbackFormLimits::kMaxContentLength);
            description_->setPlainText(cut);
            // setPlainText() puts the cursor at the start, so typing on at the limit would
            // otherwise continue in front of the text.
            description_->moveCursor(QTextCursor::End);
            syncing_ = false;
            controller()->onContentChanged(cut);
        } else {
            controller()->onContentChanged(text);
        }
        rebuild();
    });
    for (const auto& [t, b] : typeButtons_) {
        const FeedbackType type = t;
        connect(b, &QPushButton::clicked, this, [this, type] {
            if (controller()) controller()->onTypeChanged(type);
        });
    }
    auto redraw = [this](const auto&) { rebuild(); };
    subs_ += c->content.listen([this](const QString& v) {
        // An edit made in the editor comes back here through the controller. Replacing equal text
        // would throw away the cursor position and the undo history, so only changes from
        // elsewhere, such as resetToDefault(), go further.
        if (description_->toPlainText() == v) return;
        syncing_ = true;
        description_->setPlainText(v);
        syncing_ = false;
        rebuild();
    });
    subs_ += c->type.listen(redraw);
    subs_ += c->errorText.listen(redraw);
    subs_ += c->images.listen([this](const QList<UploadItemPtr>& items) {
        uploader_->setItems(items);
        rebuild();
    });
    // Hands over the screenshots the controller already holds, so the uploader does not have to
    // wait for the first change.
    uploader_->setItems(c->images.value());
    subs_ += c->logEnabled.listen(redraw);
    subs_ += c->logRangeDays.listen(redraw);
    subs_ += c->logExpireDays.listen(redraw);
    subs_ += c->submitting.listen(redraw);
    rebuild();
}

void CommonFeedbackSubmitWidget::disposeState() { subs_.cancelAll(); }

// Marks the button of the current type and restyles them all, so the look follows the controller
// and not the last click. Without a controller, suggestion is taken as selected.
void CommonFeedbackSubmitWidget::updateTypes() {
    const FeedbackType current = controller() ? controller()->type.value() : FeedbackType::suggestion;
    const int px = config_.size == FeedbackFormSize::small ? 13 : 14;
    const int pad = config_.size == FeedbackFormSize::small ? 1 : 8;
    for (const auto& [t, b] : typeButtons_) {
        const bool selected = t == current;
        b->setChecked(selected);
        // The first arg() call fills %1 to %3 together; each later one fills the lowest number
        // left, so size, weight and padding must stay in this order.
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:0.5px solid %3;border-radius:8px;"
                                        "font-size:%4px;font-weight:%5;padding:0 %6px;}")
                             .arg(selected ? QStringLiteral("white") : fs::css(fs::kText),
                                  selected ? fs::css(fs::kBrand) : QStringLiteral("transparent"),
                                  selected ? fs::css(fs::kBrand) : fs::css(fs::kAssistBorder))
                             .arg(px)
                             .arg(selected ? 500 : 400)
                             .arg(pad));
    }
}

// The section shows only for a fault. The switch and readout are still set while it is hidden, so
// they are right as soon as the type changes back.
void CommonFeedbackSubmitWidget::updateLog() {
    CommonFeedbackSubmitController* c = controller();
    const bool show = c && c->showLogSection();
    logSection_->setVisible(show);
    if (!c) return;
    logSwitch_->setChecked(c->logEnabled.value());
    logReadoutRow_->setVisible(c->logEnabled.value());
    logReadout_->setText(kit::trParams(QStringLiteral("feedbackLogReadout"),
                                       {{QStringLiteral("range"), feedbackDayPhrase(c->logRangeDays.value())},
                                        {QStringLiteral("expire"), feedbackDayPhrase(c->logExpireDays.value())}}));
}

// Measures the text in a separate document, or the placeholder when there is none, so that a long
// hint is not cut off. The 28 and 24 are the 14px side and 12px top and bottom padding from the
// style sheet in rebuild(). A text 150 high gives 174; one of 60 gives 84 and is raised to 120;
// one of 300 is held at 240, and the editor scrolls.
int CommonFeedbackSubmitWidget::descriptionHeightFor(int width) const {
    QTextDocument doc;
    doc.setDefaultFont(description_->font());
    doc.setDocumentMargin(0);
    const QString text = description_->toPlainText();
    doc.setPlainText(text.isEmpty() ? description_->placeholderText() : text);
    doc.setTextWidth(std::max(1, width - 28));
    return std::clamp(int(std::ceil(doc.size().height())) + 24, 120, 240);
}

void CommonFeedbackSubmitWidget::updateDescriptionHeight() {
    // An editor that has no width yet is measured with the width of the form.
    const int w = description_->width() > 0 ? description_->width() : width();
    description_->setFixedHeight(descriptionHeightFor(w));
}

// Refreshes everything from the controller and runs on each edit as well as on each change of a
// value, so it has to be cheap to repeat and must not change the description text. Without a
// controller it does nothing.
void CommonFeedbackSubmitWidget::rebuild() {
    CommonFeedbackSubmitController* c = controller();
    if (!c) return;
    updateTypes();
    const QString hint = kit::tr(hintKey(c->type.value()));
    description_->setPlaceholderText(hint);
    description_->setAccessibleDescription(hint);
    const bool hasError = !c->errorText.value().isEmpty();
    // An error colours the border in the focused state too; otherwise the mark would vanish as
    // soon as the user clicks into the field to correct it.
    description_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{color:%1;border:0.5px solid %2;border-radius:8px;padding:12px 14px;"
                       "background:white;}QPlainTextEdit:focus{border-color:%3;}")
            .arg(fs::css(fs::kText), fs::css(hasError ? fs::kDanger : fs::kAssistBorder),
                 fs::css(hasError ? fs::kDanger : fs::kBrand)));
    counter_->setText(QStringLiteral("%1/%2")
                          .arg(feedbackGraphemeCount(c->content.value()))
                          .arg(FeedbackFormLimits::kMaxContentLength));
    error_->setText(c->errorText.value());
    error_->setVisible(hasError);
    screenshotCount_->setText(QStringLiteral("%1/%2").arg(c->images.size()).arg(FeedbackFormLimits::kMaxImages));
    screenshotDesc_->setText(kit::trParams(
        QStringLiteral("feedbackScreenshotDesc"),
        {{QStringLiteral("formats"), FeedbackFormLimits::formatsLabel(services_.managerConfig, services_.translations)},
         {QStringLiteral("size"), FeedbackFormLimits::sizeLabel(services_.managerConfig, services_.translations)}}));
    updateLog();
    placeSubmit(c->submitting.value());
    // Comes last because an empty description is measured by its placeholder, which was set above.
    updateDescriptionHeight();
}

// Replaces the button instead of updating it, and only when the loading state or the label
// differs. Since rebuild() calls this on each keystroke, the early return spares a new button
// every time; comparing the label picks up a changed translation.
void CommonFeedbackSubmitWidget::placeSubmit(bool loading) {
    const QString text = kit::tr(QStringLiteral("feedbackSubmitButton"));
    if (submit_ && loading == submitLoading_ && text == submitText_) return;
    submitLoading_ = loading;
    submitText_ = text;
    if (submit_) {
        submit_->hide();
        // The old button may still be handling the click that led here, so it is hidden at once
        // but deleted later from the event loop.
        submit_->deleteLater();
    }
    AppVexaButtonParams p;
    p.text = text;
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.height = 44;
    p.loading = loading;
    p.semanticIdentifier = config_.mode == FeedbackFormMode::followup
                               ? QStringLiteral("feedback.my_feedback.supplement.submit")
                               : QStringLiteral("feedback.submit.button");
    QPointer<CommonFeedbackSubmitWidget> self(this);
    p.onPressed = [self] {
        if (self) kit::spawn(self->runSubmit(), QStringLiteral("feedback submit"));
    };
    submit_ = new AppVexaButton(p, this);
    submitSlot_->addWidget(submit_);
}

// A new width wraps the text differently, so the height has to be worked out again.
void CommonFeedbackSubmitWidget::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    updateDescriptionHeight();
}

// A press on an empty part of the form ends editing by moving the focus off the description.
void CommonFeedbackSubmitWidget::mousePressEvent(QMouseEvent* event) {
    if (description_->hasFocus()) parking_->setFocus(Qt::OtherFocusReason);
    BaseView::mousePressEvent(event);
}

// Moves the focus off the description and suspends once before the caller goes on. The form can be
// closed in that time, so callers must stop when the result is false and not touch a member first.
QCoro::Task<bool> CommonFeedbackSubmitWidget::parkFocus() {
    QPointer<CommonFeedbackSubmitWidget> self(this);
    parking_->setFocus(Qt::OtherFocusReason);
    co_await kit::sleepFor(0);
    co_return self&& mounted();
}

// Filters the picked files by extension and size before the controller sees them. Good files go on
// even when others in the same pick are refused, and each reason is reported once, however many
// files it concerns.
QCoro::Task<> CommonFeedbackSubmitWidget::pickImages() {
    QPointer<CommonFeedbackSubmitWidget> self(this);
    if (!controller()) co_return;
    const int remaining = FeedbackFormLimits::kMaxImages - int(controller()->images.size());
    if (remaining <= 0) {
        toast(kit::tr(QStringLiteral("feedbackScreenshotLimit")), false,
              QStringLiteral("feedback.upload.screenshot.limit.error"));
        co_return;
    }
    if (!co_await parkFocus()) co_return;
    const QStringList allowed = FeedbackFormLimits::allowedExtensions(services_.managerConfig);
    auto pick = FeedbackFilePicker::pickImages(remaining >= 2 ? remaining : 0, allowed);
    const QStringList picked = co_await pick;
    // The form can be closed while the picker is open. An empty result means there is nothing to
    // add and ends without a message.
    if (!self || !controller() || picked.isEmpty()) co_return;
    const qint64 max = FeedbackFormLimits::maxImageBytes(services_.managerConfig);
    bool wrongType = false;
    bool tooLarge = false;
    QStringList accepted;
    for (const QString& path : picked) {
        // The extension is tested first, so an oversized file of a wrong type is reported only for
        // its type. A file of exactly the maximum size is accepted.
        if (!allowed.contains(FeedbackFormLimits::extensionOf(path))) wrongType = true;
        else if (QFileInfo(path).size() > max) tooLarge = true;
        else accepted << path;
    }
    if (wrongType)
        toast(kit::trParams(QStringLiteral("feedbackScreenshotFormatUnsupported"),
                            {{QStringLiteral("formats"),
                              FeedbackFormLimits::formatsLabel(services_.managerConfig, services_.translations)}}),
              true, QStringLiteral("feedback.upload.screenshot.format.error"));
    if (tooLarge)
        toast(kit::trParams(QStringLiteral("feedbackFileSizeLimit"),
                            {{QStringLiteral("size"),
                              FeedbackFormLimits::sizeLabel(services_.managerConfig, services_.translations)}}),
              true, QStringLiteral("feedback.upload.screenshot.size.error"));
    if (accepted.isEmpty()) co_return;
    // The limit is enforced here whatever number the picker returned: with 2 slots free and 3 good
    // files, the first 2 are uploaded and the limit message is shown. The controller counts its
    // free slots again, in case the list grew meanwhile.
    if (accepted.size() > remaining) {
        accepted = accepted.mid(0, remaining);
        toast(kit::tr(QStringLiteral("feedbackScreenshotLimit")), false,
              QStringLiteral("feedback.upload.screenshot.limit.error"));
    }
    auto upload = controller()->onImagesPicked(accepted);
    co_await upload;
}

QCoro::Task<> CommonFeedbackSubmitWidget::openLogConfig() {
    QPointer<CommonFeedbackSubmitWidget> self(this);
    if (!controller()) co_return;
    if (!FeedbackFormLimits::canAttachLogs(services_.managerConfig)) {
        toast(kit::tr(QStringLiteral("feedbackLogTxtUnsupported")), true, QStringLiteral("feedback.upload.log.error"));
        co_return;
    }
    if (!co_await parkFocus()) co_return;
    // The callbacks below hold this guarded pointer and not the widget, so they can still be
    // called after the form has closed.
    QPointer<CommonFeedbackSubmitController> c(controller());
    auto dialog = FeedbackLogConfigDialog::show(
        config_.desktopLayout, this, c->logRangeDays.value(), c->logExpireDays.value(),
        [c] {
            if (c) c->cancelLogUpload();
        },
        [c](int range, int expire) -> QCoro::Task<bool> {
            if (!c) co_return false;
            // The dialog reports range then expiry, while the controller takes expiry first. Both
            // are plain ints, so a mix-up here would compile unnoticed.
            co_return co_await c->uploadLogFiles(expire, range);
        });
    co_await dialog;
}

// After new feedback was sent, asks whether to write another: yes clears the form, no asks to
// leave it. A follow-up stops before the question because submit() has already requested the exit
// itself.
QCoro::Task<> CommonFeedbackSubmitWidget::runSubmit() {
    QPointer<CommonFeedbackSubmitWidget> self(this);
    if (!controller()) co_return;
    if (!co_await parkFocus()) co_return;
    QPointer<CommonFeedbackSubmitController> c(controller());
    const bool sent = co_await c->submit();
    if (!self || !c || !sent || config_.mode != FeedbackFormMode::normal) co_return;
    auto ask = FeedbackConfirmDialog::show(this, kit::tr(QStringLiteral("feedbackSubmitSuccessTitle")),
                                           kit::tr(QStringLiteral("feedbackSubmitAnother")),
                                           kit::tr(QStringLiteral("cancel")), kit::tr(QStringLiteral("confirm")),
                                           QStringLiteral("feedback.submit.success"), FeedbackDialogIcon::success);
    const bool another = co_await ask;
    // The form may have been closed while the question was open, so both pointers are checked
    // again.
    if (!self || !c) co_return;
    if (another) c->resetToDefault();
    else c->emitUiAction(UiActionType::feedbackRequestExit);
}

// Shows only screenshots that are uploaded or idle, so the position in the form has to be
// translated to one in the preview. With success, failed, success and index 2, the paths hold two
// entries and first becomes 1. If the chosen item is itself left out, the preview starts at the
// first one.
QCoro::Task<> CommonFeedbackSubmitWidget::openPreview(int index) {
    QPointer<CommonFeedbackSubmitWidget> self(this);
    if (!controller()) co_return;
    if (!co_await parkFocus()) co_return;
    QStringList paths;
    int first = 0;
    const auto items = controller()->images.value();
    for (int i = 0; i < items.size(); ++i) {
        const auto s = items[i]->status;
        if (s != UploadStatus::success && s != UploadStatus::idle) continue;
        if (i == index) first = int(paths.size());
        paths << items[i]->localPath;
    }
    if (paths.isEmpty()) co_return;
    auto preview = FeedbackImagePreviewDialog::showLocal(this, services_.network, services_.translations,
                                                         config_.desktopLayout, first, paths);
    co_await preview;
}

}  // namespace doro
