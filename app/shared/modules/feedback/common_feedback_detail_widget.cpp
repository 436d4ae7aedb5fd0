/*
 * Draws one feedback as a scrolling column of three cards, or a loading or error block in their
 * place. initState() subscribes to the controller's state, version and expansion flag, and their
 * changes lead to rebuild(), which discards the old body and builds a new one from the current
 * values. Nothing in the body is updated in place, so no member points to a widget inside it.
 * Clicks go to the controller, except on the attachment link, which starts openPreview() here. The
 * button callbacks hold QPointers, since the controller or page may be gone when they run.
 */
#include "shared/modules/feedback/common_feedback_detail_widget.h"

#include "shared/common/utils/date_util.h"
#include "shared/common/utils/network_watch.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/feedback_form_limits.h"
#include "shared/modules/feedback/feedback_image_preview_dialog.h"
#include "shared/modules/feedback/feedback_state_block.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace doro {

namespace fs = feedback_style;

QString feedbackAttachmentCountText(int files, bool chinese) {
    QString text =
        kit::trParams(QStringLiteral("feedbackAttachmentCount"), {{QStringLiteral("count"), QString::number(files)}});
    // The suffix goes on the very end of the translated text, so outside Chinese the translation
    // has to end in the word that takes it. With 3 files and chinese false an "s" is added; with 0
    // or 1 the text stays as translated.
    if (files > 1 && !chinese) text += u's';
    return text;
}

namespace {

// Gives a time to the minute. If formatting yields an empty string, the raw text is cut to 16
// characters, the length of "yyyy-MM-dd HH:mm"; a shorter text is shown whole.
QString timeText(const QString& text) {
    const QString formatted = DateUtil::formatDateTimeStr(text, QStringLiteral("yyyy-MM-dd HH:mm"), QString());
    if (!formatted.isEmpty()) return formatted;
    return text.size() >= 16 ? text.left(16) : text;
}

QPushButton* link(const QString& text, int px, QWidget* parent, const QString& id) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:%2px;font-weight:500;padding:0 8px;}")
                         .arg(fs::css(fs::kBrand))
                         .arg(px));
    return b;
}

}  // namespace

CommonFeedbackDetailWidget::CommonFeedbackDetailWidget(QString feedbackId, FeedbackServices services,
                                                       CommonFeedbackDetailConfig config, QWidget* parent)
    : BaseView(parent), feedbackId_(std::move(feedbackId)), services_(services), config_(config) {
    setObjectName(QStringLiteral("feedback.detail.page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A zero-size widget that can hold the keyboard focus unseen; openPreview() moves the focus
    // here. ClickFocus keeps it out of the Tab order.
    focusSink_ = new QWidget(this);
    focusSink_->setFocusPolicy(Qt::ClickFocus);
    focusSink_->setFixedSize(0, 0);
    // rebuild() empties only this inner layout, so the focus sink, a child of the page itself,
    // survives redraws.
    auto* body = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body, 1);
}

std::shared_ptr<CommonFeedbackDetailController> CommonFeedbackDetailWidget::createController() {
    return std::make_shared<CommonFeedbackDetailController>(feedbackId_, services_.client, services_.clock);
}

void CommonFeedbackDetailWidget::initState() {
    // The base class goes first because controller() is dereferenced right below.
    BaseView::initState();
    // The lambda holds a plain this, so the subscriptions must not outlast the page;
    // disposeState() cancels them.
    auto redraw = [this](const auto&) { rebuild(); };
    subs_ += controller()->state.listen(redraw);
    subs_ += controller()->feedbackVersion.listen(redraw);
    subs_ += controller()->repliesExpanded.listen(redraw);
    rebuild();
}

// Returns a card without a parent; the caller hands it over by adding it to a layout. rebuild()
// casts layout() back to the QVBoxLayout installed here, so another layout type would turn those
// casts into null pointers.
QWidget* CommonFeedbackDetailWidget::card(const QString& titleKey, const QString& id) {
    auto* w = new QWidget();
    w->setObjectName(id);
    w->setAttribute(Qt::WA_StyledBackground);
    // In a style sheet a dot after "#" starts a class selector, so the dots of the id are escaped:
    // feedback.my_feedback.info becomes feedback\.my_feedback\.info. The id selector keeps the
    // border and background off the labels inside the card.
    w->setStyleSheet(QStringLiteral("#%1{background:white;border:0.5px solid %2;border-radius:8px;}")
                         .arg(QString(id).replace(u'.', QStringLiteral("\\.")), fs::css(fs::kAssistBorder)));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    if (!titleKey.isEmpty()) v->addWidget(fs::label(kit::tr(titleKey), 16, 500, fs::kText, w));
    return w;
}

QWidget* CommonFeedbackDetailWidget::attachmentRow(const QList<FeedbackFile>& list, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("feedback.my_feedback.attachments"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(24);
    bar->setStyleSheet(QStringLiteral("#feedback\\.my_feedback\\.attachments{background:%1;border-radius:4px;}")
                           .arg(fs::css(fs::kSecondaryBg)));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 0, 0, 0);
    h->addWidget(
        fs::label(feedbackAttachmentCountText(int(list.size()), FeedbackFormLimits::isChinese(services_.translations)),
                  12, 400, fs::kAuxText, bar, QStringLiteral("feedback.my_feedback.attachments.count")));
    h->addStretch(1);
    auto* view =
        link(kit::tr(QStringLiteral("check")), 12, bar, QStringLiteral("feedback.my_feedback.attachments.view"));
    QPointer<CommonFeedbackDetailWidget> self(this);
    // The list is captured by value because the controller may replace its item while this row
    // still exists. With bar as the context, the connection ends with the row.
    connect(view, &QPushButton::clicked, bar, [self, list] {
        if (self) kit::spawn(self->openPreview(list), QStringLiteral("feedback preview"));
    });
    h->addWidget(view);
    return bar;
}

void CommonFeedbackDetailWidget::rebuild() {
    CommonFeedbackDetailController* c = controller();
    if (!c) return;
    // takeAt() gives up ownership of the item, and deleting a widget item does not delete its
    // widget, so the two are freed separately. The widget gets deleteLater() because a click on a
    // button inside this body, such as the replies toggle, can lead here while that button is
    // still handling its signal. hide() takes it off the screen until then.
    while (QLayoutItem* old = bodyLayout_->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        std::unique_ptr<QLayoutItem> drop(old);
    }
    QPointer<CommonFeedbackDetailController> ctl(c);
    if (c->state.value() == LoadState::loading) {
        bodyLayout_->addWidget(new FeedbackStateBlock(services_.network, services_.translations,
                                                      FeedbackStateBlock::Kind::loading,
                                                      QStringLiteral("feedback.detail.loading"), {}));
        return;
    }
    // A missing feedback counts as an error too, which makes the dereference below valid. After a
    // failed reload the error block is shown even though the controller still holds the earlier
    // item.
    if (c->state.value() == LoadState::error || !c->feedback()) {
        bodyLayout_->addWidget(new FeedbackStateBlock(
            services_.network, services_.translations, FeedbackStateBlock::Kind::error,
            QStringLiteral("feedback.detail.error"), kit::tr(QStringLiteral("feedbackLoadFailed")), [ctl] {
                if (ctl) kit::spawn(ctl->load(), QStringLiteral("reload"));
            }));
        return;
    }
    // This refers into the controller's optional and is meant for this call only; the callbacks
    // below capture ctl or copied data instead.
    const FeedbackItem& f = *c->feedback();
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Information.
    QWidget* info = card({}, QStringLiteral("feedback.my_feedback.info"));
    // The card was made without a title key because its title shares a row with the creation time.
    auto* iv = dynamic_cast<QVBoxLayout*>(info->layout());
    auto* head = new QHBoxLayout();
    head->addWidget(fs::label(kit::tr(QStringLiteral("feedbackInfo")), 16, 500, fs::kText, info));
    head->addStretch(1);
    head->addWidget(fs::label(timeText(f.createdAt), 12, 400, fs::kAuxText, info,
                              QStringLiteral("feedback.my_feedback.info.time")));
    iv->addLayout(head);
    iv->addSpacing(8);
    iv->addWidget(fs::label(
        kit::tr(QStringLiteral("feedbackTypeShort")) + QStringLiteral("：") + kit::tr(feedbackTypeLabelKey(f.type)), 12,
        400, fs::kAuxText, info, QStringLiteral("feedback.my_feedback.info.type")));
    iv->addSpacing(4);
    auto* content = fs::label(f.content, 14, 400, fs::kText, info, QStringLiteral("feedback.my_feedback.info.content"));
    content->setWordWrap(true);
    iv->addWidget(content);
    if (f.logInfo) {
        iv->addSpacing(8);
        iv->addWidget(fs::label(kit::tr(QStringLiteral("feedbackLogsUploadedNote")), 12, 400, fs::kAuxText, info));
    }
    if (!f.files.isEmpty()) {
        iv->addSpacing(4);
        iv->addWidget(attachmentRow(f.files, info));
    }
    column->addWidget(info);

    // Replies.
    QWidget* replies = card(QStringLiteral("feedbackReplyRecords"), QStringLiteral("feedback.my_feedback.replies"));
    auto* rv = dynamic_cast<QVBoxLayout*>(replies->layout());
    rv->addSpacing(8);
    if (f.replies.isEmpty()) {
        rv->addWidget(fs::label(kit::tr(QStringLiteral("feedbackNoReplies")), 14, 400, fs::kAuxText, replies,
                                QStringLiteral("feedback.my_feedback.no_replies")));
    } else {
        const bool expanded = c->repliesExpanded.value();
        // With 5 replies this is 2 while collapsed and 5 once expanded; with 2 or fewer all are
        // drawn and no toggle is added below.
        const int shown = expanded || f.replies.size() <= 2 ? int(f.replies.size()) : 2;
        for (int i = 0; i < shown; ++i) {
            const FeedbackReply& r = f.replies.at(i);
            // The divider goes before each reply but the first, so no line appears at the top or
            // bottom of the list.
            if (i > 0) {
                rv->addSpacing(8);
                auto* divider = new QWidget(replies);
                divider->setFixedHeight(1);
                divider->setAttribute(Qt::WA_StyledBackground);
                divider->setStyleSheet(QStringLiteral("background:%1;").arg(fs::css(fs::kAssistBorder)));
                rv->addWidget(divider);
                rv->addSpacing(8);
            }
            auto* item = new QWidget(replies);
            item->setObjectName(QStringLiteral("feedback.my_feedback.reply.item"));
            auto* v = new QVBoxLayout(item);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            v->addWidget(fs::label(
                kit::tr(r.fromAdmin ? QStringLiteral("feedbackAuthorAdmin") : QStringLiteral("feedbackAuthorUser")) +
                    QStringLiteral(" · ") + timeText(r.createdAt),
                12, 400, fs::kAuxText, item));
            v->addSpacing(8);
            auto* text =
                fs::label(r.content, 14, 400, fs::kText, item, QStringLiteral("feedback.my_feedback.reply.content"));
            text->setWordWrap(true);
            v->addWidget(text);
            if (r.logInfo) {
                v->addSpacing(8);
                v->addWidget(
                    fs::label(kit::tr(QStringLiteral("feedbackLogsUploadedNote")), 12, 400, fs::kAuxText, item));
            }
            if (!r.files.isEmpty()) {
                v->addSpacing(4);
                v->addWidget(attachmentRow(r.files, item));
            }
            rv->addWidget(item);
        }
        if (f.replies.size() > 2) {
            rv->addSpacing(8);
            auto* toggle =
                link(kit::tr(expanded ? QStringLiteral("feedbackCollapse") : QStringLiteral("feedbackViewMore")), 12,
                     replies, QStringLiteral("feedback.my_feedback.replies.toggle"));
            // The click only flips the controller's flag; its listener then rebuilds the body,
            // which replaces this button by one with the other caption.
            connect(toggle, &QPushButton::clicked, toggle, [ctl] {
                if (ctl) ctl->toggleReplies();
            });
            rv->addWidget(toggle, 0, Qt::AlignHCenter);
        }
    }
    column->addWidget(replies);

    // Follow-up.
    QWidget* follow =
        card(QStringLiteral("feedbackFollowUpEntry"), QStringLiteral("feedback.my_feedback.followup.card"));
    auto* fv = dynamic_cast<QVBoxLayout*>(follow->layout());
    fv->addSpacing(8);
    QLabel* followDesc = fs::label(kit::tr(QStringLiteral("feedbackFollowUpCardDesc")), 12, 400, fs::kAuxText, follow);
    followDesc->setWordWrap(true);
    fv->addWidget(followDesc);
    fv->addSpacing(16);
    auto* button = new QPushButton(kit::tr(QStringLiteral("feedbackFollowUpEntry")), follow);
    button->setObjectName(QStringLiteral("feedback.my_feedback.supplement"));
    button->setFixedHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:8px;"
                                         "font-size:16px;font-weight:500;}")
                              .arg(fs::css(fs::kBrand)));
    connect(button, &QPushButton::clicked, button, [ctl] {
        if (ctl) ctl->openFollowUp();
    });
    fv->addWidget(button);
    column->addWidget(follow);
    // Takes up the spare height, so the cards stay at the top when they are shorter than the page.
    column->addStretch(1);
    // The layout has to be on inner before this call, or the scroll area would not show the
    // content. The scroll area owns inner from here on.
    scroll->setWidget(inner);
    bodyLayout_->addWidget(scroll);
}

// The files are taken by value because the coroutine suspends and uses them afterwards, when the
// caller's list may be gone. The page is checked after both waits that come before the dialog,
// since it may close during either of them.
QCoro::Task<> CommonFeedbackDetailWidget::openPreview(QList<FeedbackFile> files) {
    QPointer<CommonFeedbackDetailWidget> self(this);
    const bool online = co_await services_.network.hasRealNetwork();
    if (!self) co_return;
    // Without a network the preview ends in a toast, before the focus has been moved.
    if (!online) {
        toast(kit::tr(QStringLiteral("networkConnectionErrorCheck")), false, std::nullopt);
        co_return;
    }
    focusSink_->setFocus(Qt::OtherFocusReason);
    // The zero sleep returns to the event loop once between the focus change and the dialog. The
    // page can be closed or unmounted in that turn, so the controller is tested as well before it
    // is used.
    co_await kit::sleepFor(0);
    if (!self || !mounted() || !controller()) co_return;
    QPointer<CommonFeedbackDetailController> ctl(controller());
    // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
    auto preview = FeedbackImagePreviewDialog::showRemote(
        this, services_.network, services_.translations, config_.desktopLayout,
        [ctl](QString fileId, bool compressed) -> QCoro::Task<QByteArray> {
            // The dialog may ask for an image after the controller has gone. The exception then
            // ends that download as a failure instead of passing on empty bytes as an image.
            if (!ctl) throw net::FeedbackApiException(QStringLiteral("page closed"));
            co_return co_await ctl->downloadImage(fileId, compressed);
        },
        files);
    co_await preview;
}

}  // namespace doro
