/*
 * Shows the feedback summaries as clickable cards under a row of filter buttons. The buttons are
 * built once in the constructor, and rebuild() only restyles them, while the area below is emptied
 * and filled again with a loading, error or empty block or the card list. initState() connects the
 * buttons to the controller's filter and listens to filter, state and items version, so a click
 * reaches the screen through the controller. Opening a card goes to the controller as well.
 */
#include "shared/modules/feedback/common_feedback_list_widget.h"

#include "shared/common/utils/date_util.h"
#include "shared/modules/feedback/feedback_state_block.h"
#include "shared/modules/feedback/feedback_style.h"
#include "vexa_components/vexa/core/elided_label.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace doro {

namespace fs = feedback_style;

// Turns the stored type code into a translation key; the detail page uses it too. The suggestion
// case leaves the switch and shares the final return, so the function has a result on every path.
QString feedbackTypeLabelKey(qint64 code) {
    switch (net::feedbackTypeFromCode(code)) {
        case net::FeedbackType::other:
            return QStringLiteral("feedbackTypeOther");
        case net::FeedbackType::fault:
            return QStringLiteral("feedbackTypeFault");
        case net::FeedbackType::suggestion:
            break;
    }
    return QStringLiteral("feedbackTypeSuggestion");
}

namespace {

// A clickable container that calls a function instead of emitting a signal, so it needs no
// Q_OBJECT. An empty function is allowed and makes clicks do nothing.
class Card : public QWidget {
public:
    Card(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("feedback.my_feedback.item"));
        // A QWidget subclass does not paint the background of its style sheet without this
        // attribute.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        // The id selector limits the border to the card itself; a rule without a selector would
        // also apply to the labels inside.
        setStyleSheet(QStringLiteral("#feedback\\.my_feedback\\.item{background:white;border:1px solid %1;"
                                     "border-radius:8px;}")
                          .arg(fs::css(fs::kAssistBorder)));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Gives the day only. If formatting yields an empty string, the first 10 characters of the raw
// text are used, the length of "yyyy-MM-dd"; a shorter text is shown whole.
QString createdDay(const QString& text) {
    const QString formatted = DateUtil::formatDateTimeStr(text, QStringLiteral("yyyy-MM-dd"), QString());
    if (!formatted.isEmpty()) return formatted;
    return text.size() >= 10 ? text.left(10) : text;
}

}  // namespace

CommonFeedbackListWidget::CommonFeedbackListWidget(FeedbackServices services, CommonFeedbackListSize, QWidget* parent)
    : BaseView(parent), services_(services) {
    setObjectName(QStringLiteral("feedback.my_feedback.page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* pills = new QHBoxLayout();
    pills->setSpacing(8);
    const std::pair<FeedbackFilter, const char*> defs[] = {
        {FeedbackFilter::all, "all"}, {FeedbackFilter::pending, "pending"}, {FeedbackFilter::replied, "replied"}};
    for (const auto& [f, name] : defs) {
        const QString key = f == FeedbackFilter::all       ? QStringLiteral("feedbackFilterAll")
                            : f == FeedbackFilter::pending ? QStringLiteral("feedbackStatusPending")
                                                           : QStringLiteral("feedbackStatusReplied");
        auto* b = new QPushButton(kit::tr(key), this);
        b->setObjectName(QStringLiteral("feedback.my_feedback.tab.") + QLatin1String(name));
        b->setAccessibleName(b->text());
        b->setCheckable(true);
        b->setFixedHeight(30);
        b->setCursor(Qt::PointingHandCursor);
        pills->addWidget(b, 1);
        // Keeps each button with its filter, so that initState() can connect it and rebuild() can
        // tell which one is selected.
        pills_ << qMakePair(f, b);
    }
    column->addLayout(pills);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);
}

std::shared_ptr<CommonFeedbackListController> CommonFeedbackListWidget::createController() {
    return std::make_shared<CommonFeedbackListController>(services_.client, services_.clock);
}

void CommonFeedbackListWidget::initState() {
    BaseView::initState();
    for (const auto& [f, b] : pills_) {
        // A plain copy for the lambda, because a structured binding cannot be captured before
        // C++20.
        const FeedbackFilter filter = f;
        connect(b, &QPushButton::clicked, this, [this, filter] {
            if (controller()) controller()->onFilterChanged(filter);
        });
    }
    auto redraw = [this](const auto&) { rebuild(); };
    subs_ += controller()->filter.listen(redraw);
    subs_ += controller()->state.listen(redraw);
    subs_ += controller()->itemsVersion.listen(redraw);
    // Draws the first state at once instead of waiting for a change.
    rebuild();
}

void CommonFeedbackListWidget::rebuild() {
    CommonFeedbackListController* c = controller();
    if (!c) return;
    // The buttons are updated before the early returns below, so the selection follows the filter
    // while loading and after an error too.
    for (const auto& [f, b] : pills_) {
        const bool selected = f == c->filter.value();
        b->setChecked(selected);
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:8px;"
                                        "font-size:14px;}")
                             .arg(selected ? QStringLiteral("white") : fs::css(fs::kText),
                                  selected ? fs::css(fs::kBrand) : QStringLiteral("transparent"),
                                  selected ? fs::css(fs::kBrand) : fs::css(fs::kAssistBorder)));
    }
    // The layout no longer owns an item it has handed out, and the item does not own its widget,
    // so both are released here. deleteLater() puts off the deletion until control is back in the
    // event loop, in case a widget of this body, such as the block that offers the reload, is
    // still in a callback.
    while (QLayoutItem* old = bodyLayout_->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        std::unique_ptr<QLayoutItem> drop(old);
    }
    QPointer<CommonFeedbackListController> ctl(c);
    if (c->state.value() == LoadState::loading) {
        bodyLayout_->addWidget(new FeedbackStateBlock(services_.network, services_.translations,
                                                      FeedbackStateBlock::Kind::loading,
                                                      QStringLiteral("feedback.my_feedback.loading"), {}, {}, body_));
        return;
    }
    if (c->state.value() == LoadState::error) {
        bodyLayout_->addWidget(new FeedbackStateBlock(
            services_.network, services_.translations, FeedbackStateBlock::Kind::error,
            QStringLiteral("feedback.my_feedback.error"), kit::tr(QStringLiteral("feedbackLoadFailed")),
            [ctl] {
                if (ctl) kit::spawn(ctl->load(), QStringLiteral("reload"));
            },
            body_));
        return;
    }
    const auto visible = c->visible();
    // This covers an account without feedback as well as a filter without a match: with three
    // items, all replied, the pending filter ends here.
    if (visible.isEmpty()) {
        bodyLayout_->addWidget(new FeedbackStateBlock(
            services_.network, services_.translations, FeedbackStateBlock::Kind::empty,
            QStringLiteral("feedback.my_feedback.empty"), kit::tr(QStringLiteral("feedbackEmptyTitle")), {}, body_));
        return;
    }
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("feedback.my_feedback.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);
    for (const auto& s : visible) {
        // Copied for the click callback, which runs long after the local list is gone.
        const QString id = s.id;
        auto* card = new Card(
            [ctl, id] {
                if (ctl) ctl->openDetail(id);
            },
            inner);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(16, 16, 16, 16);
        v->setSpacing(8);
        auto* top = new QHBoxLayout();
        top->addWidget(fs::label(kit::tr(feedbackTypeLabelKey(s.type)), 14, 500, fs::kText, card));
        top->addStretch(1);
        const bool replied = s.replied;
        auto* tag = fs::label(
            kit::tr(replied ? QStringLiteral("feedbackStatusReplied") : QStringLiteral("feedbackStatusPending")), 12,
            400, Qt::white, card,
            replied ? QStringLiteral("feedback.my_feedback.item.status.replied")
                    : QStringLiteral("feedback.my_feedback.item.status.pending"));
        tag->setFixedSize(64, 20);
        tag->setAlignment(Qt::AlignCenter);
        // The text colour is named again because setStyleSheet() replaces any sheet the label
        // already had.
        tag->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;color:white;")
                               .arg(fs::css(replied ? fs::kSuccess : fs::kWarning)));
        top->addWidget(tag);
        v->addLayout(top);
        const QString content = s.content;
        auto* text = new vexa::ElidedLabel(content, card);
        text->setObjectName(QStringLiteral("feedback.my_feedback.item.content"));
        // The label shows at most two lines, so the accessible name carries the full content.
        text->setAccessibleName(content);
        text->setFontSpec(14, 400);
        text->setLineHeight(1.4);
        text->setColor(fs::kText);
        text->setMaxLines(2);
        v->addWidget(text);
        auto* foot = new QHBoxLayout();
        foot->addWidget(fs::label(createdDay(s.createdAt), 12, 400, fs::kAuxText, card,
                                  QStringLiteral("feedback.my_feedback.item.date")));
        foot->addStretch(1);
        foot->addWidget(fs::label(kit::tr(QStringLiteral("check")), 12, 500, fs::kBrand, card));
        v->addLayout(foot);
        list->addWidget(card);
    }
    // Keeps a short list at the top instead of spreading the cards over the height.
    list->addStretch(1);
    // Set after the layout is in place, as QScrollArea requires; it then owns inner and the cards
    // in it.
    scroll->setWidget(inner);
    bodyLayout_->addWidget(scroll);
}

}  // namespace doro
