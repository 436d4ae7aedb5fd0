/*
 * Runs the feedback panel as four stacked pages: 0 the new feedback form, 1 the list, 2 the
 * detail, 3 the follow-up form. The new form is built once in the constructor, while the others
 * are built on entry and dropped when the user goes back. Views don't switch pages themselves:
 * their controllers send actions on a bus, and the panel intercepts these to open the next page or
 * return. Each view is wired in the same order: drop the old one, create, set the controller
 * hooks, mount, switch page.
 */
#include "shared/modules/feedback/feedback_panel_widget.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/modules/feedback/common_feedback_detail_widget.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/common_feedback_submit_widget.h"
#include "shared/modules/feedback/feedback_confirm_dialog.h"
#include "shared/modules/feedback/feedback_style.h"

#include "kit/async.h"
#include "kit/mountable.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace fs = feedback_style;

namespace {

// Disposes and deletes a page view after the current event.
void dropView(QWidget* view) {
    // Null is accepted, so the open methods can drop their page unconditionally, even the first
    // time.
    if (!view) return;
    kit::disposeTree(view);
    view->hide();
    view->deleteLater();
}

// Draws the icon on a 40 by 40 canvas shown at 20 by 20, so coordinates and pen width are halved
// on screen: the pen of 3 appears as 1.5. `trash` selects the bin, otherwise a sheet with text
// lines.
QPushButton* iconAction(const QString& id, bool trash, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(id);
    b->setFixedSize(24, 24);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fs::kText, 3));
    if (trash) {
        p.drawLine(8, 10, 32, 10);
        p.drawRect(12, 12, 16, 22);
        p.drawLine(16, 6, 24, 6);
    } else {
        p.drawRoundedRect(8, 6, 24, 28, 4, 4);
        p.drawLine(14, 14, 26, 14);
        p.drawLine(14, 21, 26, 21);
        p.drawLine(14, 28, 22, 28);
    }
    // Painting must end before the pixmap is handed to the icon.
    p.end();
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(20, 20));
    return b;
}

}  // namespace

FeedbackPanelWidget::FeedbackPanelWidget(FeedbackServices services, std::function<void()> onClose,
                                         std::function<void(CanExit)> registerCanExit, QWidget* parent)
    : QWidget(parent), services_(services), onClose_(std::move(onClose)), registerCanExit_(std::move(registerCanExit)) {
    setObjectName(QStringLiteral("feedback.panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    auto* backButton = new CommonBackButton([this] { kit::spawn(back(), QStringLiteral("feedback back")); }, {}, this);
    backButton->setObjectName(QStringLiteral("feedback.panel.back"));
    header->addWidget(backButton);
    title_ = fs::label(QString(), 16, 500, fs::kText, this, QStringLiteral("feedback.panel.title"));
    title_->setAlignment(Qt::AlignCenter);
    header->addWidget(title_, 1);
    action_ = new QPushButton(this);
    action_->setFixedSize(24, 24);
    action_->setFlat(true);
    header->addWidget(action_);
    column->addLayout(header);
    column->addSpacing(16);
    stack_ = new QStackedWidget(this);
    // The loop variable is a reference to the pointer, so this fills `slots_` itself. Slots join
    // the stack in array order, which makes the page number valid as an index for both.
    for (auto*& slot : slots_) {
        slot = new QWidget(stack_);
        auto* l = new QVBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 24);
        stack_->addWidget(slot);
    }
    column->addWidget(stack_, 1);

    newForm_ = new CommonFeedbackSubmitWidget(CommonFeedbackSubmitConfig::newFeedback(), services_, slots_[0]);
    // The hooks below can be called after the panel is gone, so they hold a guarded pointer and
    // test it instead of capturing `this`.
    QPointer<FeedbackPanelWidget> self(this);
    // Set before `mount`, so that a controller created during mounting is not missed.
    newForm_->setOnControllerCreated([self](CommonFeedbackSubmitController* c) {
        if (!self) return;
        self->newFormController_ = c;
        // Drops subscriptions to an earlier controller, so that one request is not answered twice.
        cancelAll(self->newFormSubs_);
        self->newFormSubs_.push_back(c->uiActionBus.intercept(
            UiActionType::feedbackRequestExit, [self](const QVariant&, const QVariant&, const QVariant&) {
                if (self && self->onClose_) self->onClose_();
                return true;
            }));
        // Gives the host a way to ask whether the panel may close. The answer is true once the
        // panel no longer exists, so a stale callback can't block the exit.
        if (self->registerCanExit_)
            self->registerCanExit_([self]() -> QCoro::Task<bool> {
                if (!self) co_return true;
                co_return co_await self->canExit();
            });
    });
    newForm_->setOnControllerDisposed([self](CommonFeedbackSubmitController* c) {
        // A late notice about a replaced controller is ignored; otherwise it would cancel the
        // subscriptions of its successor.
        if (!self || self->newFormController_ != c) return;
        cancelAll(self->newFormSubs_);
        self->newFormController_ = nullptr;
    });
    slots_[0]->layout()->addWidget(newForm_);
    kit::mount(newForm_);
    rebuild();
}

FeedbackPanelWidget::~FeedbackPanelWidget() {
    // Replaces the host's callback with an empty one before teardown starts, so the host stops
    // asking a panel that is going away.
    if (registerCanExit_) registerCanExit_(CanExit());
    cancelAll(newFormSubs_);
    cancelAll(listSubs_);
    cancelAll(detailSubs_);
    cancelAll(followUpSubs_);
    kit::disposeTree(this);
}

// Clearing the list makes a second call harmless, which matters because both the destructor and
// the disposal hooks use it.
void FeedbackPanelWidget::cancelAll(std::vector<UiActionSubscription>& subs) {
    for (auto& s : subs) s.cancel();
    subs.clear();
}

void FeedbackPanelWidget::setPage(int page) {
    page_ = page;
    rebuild();
}

// Derives the whole header from `page_`. The page must be 0 to 3, as it indexes `titles` without a
// check, and the titles must keep the order of `slots_`.
void FeedbackPanelWidget::rebuild() {
    static const char* const titles[] = {"feedbackSubmitTitle", "feedbackMyTitle", "feedbackDetailTitle",
                                         "feedbackFollowUpEntry"};
    title_->setText(kit::tr(QString::fromLatin1(titles[page_])));
    stack_->setCurrentIndex(page_);
    // One button serves all pages, so the previous page's handler has to go first. Without this,
    // coming back to page 0 would connect `openList` again and one click would run it twice. Pages
    // 1 and 3 keep the blank button, which still takes up its 24 pixels beside the title.
    action_->disconnect();
    action_->setIcon(QIcon());
    action_->setObjectName(QStringLiteral("feedback.panel.action.none"));
    action_->setCursor(Qt::ArrowCursor);
    if (page_ == 0 || page_ == 2) {
        // A throwaway button made just for its icon. `QIcon` is a shared value, so the copy
        // outlives the button, which has no parent and must be deleted explicitly.
        QPushButton* icon = iconAction(QString(), page_ == 2, nullptr);
        action_->setIcon(icon->icon());
        action_->setIconSize(QSize(20, 20));
        icon->deleteLater();
        action_->setCursor(Qt::PointingHandCursor);
        action_->setObjectName(page_ == 0 ? QStringLiteral("feedback.panel.my_feedback")
                                          : QStringLiteral("feedback.panel.delete"));
        if (page_ == 0) connect(action_, &QPushButton::clicked, this, [this] { openList(); });
        else
            connect(action_, &QPushButton::clicked, this,
                    [this] { kit::spawn(deleteCurrent(), QStringLiteral("feedback delete")); });
    }
}

// Builds a new list on each visit from page 0. The new feedback form is not dropped, so a draft is
// still there on return.
void FeedbackPanelWidget::openList() {
    dropList();
    list_ = new CommonFeedbackListWidget(services_, CommonFeedbackListSize::panel, slots_[1]);
    QPointer<FeedbackPanelWidget> self(this);
    list_->setOnControllerCreated([self](CommonFeedbackListController* c) {
        if (!self) return;
        self->listController_ = c;
        cancelAll(self->listSubs_);
        self->listSubs_.push_back(c->uiActionBus.intercept(
            UiActionType::commonNavigate, [self](const QVariant& d1, const QVariant& d2, const QVariant&) {
                // Takes over just the detail route with a string id; for anything else it returns
                // false and does not act.
                if (!self || d1.toString() != QLatin1String("/feedback_detail") || d2.typeId() != QMetaType::QString)
                    return false;
                self->openDetail(d2.toString());
                return true;
            }));
    });
    list_->setOnControllerDisposed([self](CommonFeedbackListController* c) {
        if (!self || self->listController_ != c) return;
        cancelAll(self->listSubs_);
        self->listController_ = nullptr;
    });
    slots_[1]->layout()->addWidget(list_);
    kit::mount(list_);
    // Switches after mounting, so the page comes up with its view already in place.
    setPage(1);
}

// The list stays alive underneath, so going back needs no rebuild. `dropDetail` resets the stored
// id, hence the assignment after it.
void FeedbackPanelWidget::openDetail(const QString& id) {
    dropDetail();
    detailFeedbackId_ = id;
    detail_ = new CommonFeedbackDetailWidget(id, services_, CommonFeedbackDetailConfig{true}, slots_[2]);
    QPointer<FeedbackPanelWidget> self(this);
    detail_->setOnControllerCreated([self](CommonFeedbackDetailController* c) {
        if (!self) return;
        self->detailController_ = c;
        cancelAll(self->detailSubs_);
        self->detailSubs_.push_back(c->uiActionBus.intercept(
            UiActionType::feedbackRequestExit, [self](const QVariant&, const QVariant&, const QVariant&) {
                if (!self) return true;
                // After the current event: the detail is still running the delete that asked.
                QTimer::singleShot(0, self, [self] {
                    if (!self) return;
                    self->dropDetail();
                    self->setPage(1);
                    // The list was loaded before the deletion, so it is loaded again. Its
                    // controller is tested because it may have been disposed by then.
                    if (self->listController_)
                        kit::spawn(self->listController_->load(), QStringLiteral("feedback list reload"));
                });
                return true;
            }));
        self->detailSubs_.push_back(c->uiActionBus.intercept(
            UiActionType::commonNavigate, [self](const QVariant& d1, const QVariant& d2, const QVariant& d3) {
                // `canConvert` alone would also accept other types that convert to `FeedbackType`;
                // the `metaType` comparison demands that exact type before `value` is read.
                if (!self || d1.toString() != QLatin1String("/feedback_followup") ||
                    d2.typeId() != QMetaType::QString || !d3.canConvert<FeedbackType>() ||
                    d3.metaType() != QMetaType::fromType<FeedbackType>())
                    return false;
                self->openFollowUp(d2.toString(), d3.value<FeedbackType>());
                return true;
            }));
    });
    detail_->setOnControllerDisposed([self](CommonFeedbackDetailController* c) {
        if (!self || self->detailController_ != c) return;
        cancelAll(self->detailSubs_);
        self->detailController_ = nullptr;
    });
    slots_[2]->layout()->addWidget(detail_);
    kit::mount(detail_);
    setPage(2);
}

// Opened from the detail page, which stays alive so that it can be refreshed after the follow-up
// is sent.
void FeedbackPanelWidget::openFollowUp(const QString& id, FeedbackType type) {
    dropFollowUp();
    followUpFeedbackId_ = id;
    followUpType_ = type;
    // Makes the key below differ between two follow-ups to the same feedback: with id "a" and a
    // count of 4 the key is "followup_a_4", and next time "followup_a_5".
    ++followUpSequence_;
    followUp_ = new CommonFeedbackSubmitWidget(CommonFeedbackSubmitConfig::followUp(id, type), services_, slots_[3]);
    followUp_->setProperty("identityKey", QStringLiteral("followup_%1_%2").arg(id).arg(followUpSequence_));
    QPointer<FeedbackPanelWidget> self(this);
    followUp_->setOnControllerCreated([self](CommonFeedbackSubmitController* c) {
        if (!self) return;
        self->followUpController_ = c;
        cancelAll(self->followUpSubs_);
        self->followUpSubs_.push_back(c->uiActionBus.intercept(
            UiActionType::feedbackRequestExit, [self](const QVariant&, const QVariant&, const QVariant&) {
                if (!self) return true;
                // Delayed for the same reason as in `openDetail`: dropping the form at once would
                // dispose it while its controller is still sending this action.
                QTimer::singleShot(0, self, [self] {
                    if (!self) return;
                    self->dropFollowUp();
                    self->setPage(2);
                    if (self->detailController_)
                        kit::spawn(self->detailController_->refreshAfterFollowUp(), QStringLiteral("detail reload"));
                });
                return true;
            }));
    });
    followUp_->setOnControllerDisposed([self](CommonFeedbackSubmitController* c) {
        if (!self || self->followUpController_ != c) return;
        cancelAll(self->followUpSubs_);
        self->followUpController_ = nullptr;
    });
    slots_[3]->layout()->addWidget(followUp_);
    kit::mount(followUp_);
    setPage(3);
}

// `listController_` is not cleared here but in the disposal hook; the other two drop methods leave
// their controllers to their hooks in the same way.
void FeedbackPanelWidget::dropList() {
    dropView(list_);
    list_ = nullptr;
}

void FeedbackPanelWidget::dropDetail() {
    dropView(detail_);
    detail_ = nullptr;
    detailFeedbackId_.reset();
}

void FeedbackPanelWidget::dropFollowUp() {
    dropView(followUp_);
    followUp_ = nullptr;
    followUpFeedbackId_.reset();
    followUpType_.reset();
}

QCoro::Task<bool> FeedbackPanelWidget::confirmLeave(QWidget* context) {
    auto ask = FeedbackConfirmDialog::show(
        context, kit::tr(QStringLiteral("feedbackLeaveTitle")), kit::tr(QStringLiteral("feedbackLeaveDesc")),
        kit::tr(QStringLiteral("cancel")), kit::tr(QStringLiteral("feedbackLeaveConfirm")),
        QStringLiteral("feedback.leave"), FeedbackDialogIcon::warning);
    co_return co_await ask;
}

// Asks only about the form on the current page. Pages 1 and 2 show no form, so `form` is null and
// the answer is true without a dialog.
QCoro::Task<bool> FeedbackPanelWidget::canExit() {
    CommonFeedbackSubmitController* form = page_ == 0   ? newFormController_.data()
                                           : page_ == 3 ? followUpController_.data()
                                                        : nullptr;
    if (!form || !form->isDirty()) co_return true;
    co_return co_await confirmLeave(this);
}

// Goes back one page at a time, 3 to 2 to 1 to 0, and from page 0 closes the panel. Pages 3 and 0
// may first wait for the user's answer if their form has unsaved input.
QCoro::Task<> FeedbackPanelWidget::back() {
    QPointer<FeedbackPanelWidget> self(this);
    switch (page_) {
        case 3:
            if (followUpController_ && followUpController_->isDirty()) {
                const bool leave = co_await confirmLeave(this);
                // `self` is tested first, since the panel can be destroyed while the question is
                // open; answering no leaves page and draft as they were.
                if (!self || !leave) co_return;
            }
            dropFollowUp();
            setPage(2);
            break;
        case 2:
            // Nothing was deleted on this path, so the list is shown again without a reload.
            dropDetail();
            setPage(1);
            break;
        case 1:
            dropList();
            setPage(0);
            break;
        default: {
            const bool leave = co_await canExit();
            if (self && leave && onClose_) onClose_();
        }
    }
}

// Asks first, then leaves the deletion to the detail's controller. The page doesn't change here:
// that happens when the controller requests an exit, which the handler set in `openDetail`
// answers.
QCoro::Task<> FeedbackPanelWidget::deleteCurrent() {
    QPointer<FeedbackPanelWidget> self(this);
    if (!detailController_) co_return;
    auto ask = FeedbackConfirmDialog::show(
        this, kit::tr(QStringLiteral("feedbackDeleteTitle")), kit::tr(QStringLiteral("feedbackDeleteDesc")),
        kit::tr(QStringLiteral("cancel")), kit::tr(QStringLiteral("feedbackDeleteConfirm")),
        QStringLiteral("feedback.delete"), FeedbackDialogIcon::none, true);
    const bool confirmed = co_await ask;
    // The controller is tested a second time because the detail may have been disposed while the
    // dialog was open.
    if (!self || !confirmed || !detailController_) co_return;
    co_await detailController_->confirmDelete();
}

}  // namespace doro
