/*
 * Draws the passkey list as one of four bodies (loading, error, empty or the rows) and replaces
 * the whole body whenever the controller's loading or error flag or the model's passkeys change.
 * Taps on retry and add start controller coroutines directly. Unbinding takes a longer path: the
 * icon calls requestDelete, the controller answers with a commonShowDialog action, and
 * handleShowDialog asks the user before it calls confirmDelete. Callbacks and coroutines hold
 * QPointers, because the view or the controller can be gone by the time they run.
 */
#include "shared/modules/passkey/common_passkey_list_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {

namespace {

QColor token(const char* path, const QColor& fallback) {
    return vexa::semantic_theme::color(QString::fromLatin1(path), fallback);
}

// A picture with a line of text below it, centred (the empty state and the error block).
QWidget* pictureBlock(const QString& icon, const QString& text, const QString& id, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(id);
    auto* v = new QVBoxLayout(block);
    v->setAlignment(Qt::AlignCenter);
    auto* picture = new CommonIconAsset(icon, 96, 96, std::nullopt, block);
    picture->setFixedSize(96, 96);
    v->addWidget(picture, 0, Qt::AlignHCenter);
    // The error block passes no text, so no label is made and the retry button added later sits
    // right under the picture.
    if (!text.isEmpty()) {
        auto* label =
            layout::label({.text = text,
                           .pixelSize = 14,
                           .color = token("color.semantic.type_text.text-auxiliary", QColor(0x86, 0x90, 0x9c))},
                          block);
        label->setAlignment(Qt::AlignCenter);
        v->addWidget(label, 0, Qt::AlignHCenter);
    }
    return block;
}

// A clickable icon exposed as a button.
class UnbindIcon : public CommonIconAsset {
public:
    UnbindIcon(std::function<void()> onTap, QWidget* parent)
        : CommonIconAsset(QStringLiteral("close.png"), 20, 20, std::nullopt, parent), onTap_(std::move(onTap)) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("account.passkey.unbind"));
        setAccessibleName(QStringLiteral("account.passkey.unbind"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, and only inside the icon, so dragging off before letting go cancels the
        // tap. The last test keeps an empty callback from being called, which would throw.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

CommonPasskeyListWidget::CommonPasskeyListWidget(CommonPasskeyListConfig config, Factory factory, QWidget* parent)
    : BaseView(parent), config_(config), factory_(std::move(factory)) {
    // Made once and kept for the life of the view; rebuild only swaps body_ inside it.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

std::shared_ptr<CommonPasskeyListController> CommonPasskeyListWidget::createController() { return factory_(); }

void CommonPasskeyListWidget::initState() {
    BaseView::initState();
    addUiActionListener(UiActionType::commonShowDialog,
                        [this](const QVariant& d1, const QVariant&, const QVariant&) { handleShowDialog(d1); });
    CommonPasskeyListController* c = controller();
    // These three values decide which body rebuild picks, so each has a listener. The direct call
    // at the end draws the first body without waiting for a change.
    c->loading.listen(this, [this](const bool&) { rebuild(); });
    c->error.listen(this, [this](const bool&) { rebuild(); });
    c->model().passkeys.listen(this, [this](const auto&) { rebuild(); });
    rebuild();
}

void CommonPasskeyListWidget::rebuild() {
    CommonPasskeyListController* c = controller();
    if (!c) return;
    if (body_) {
        // The old body leaves the layout at once but is deleted only when control is back in the
        // event loop. A rebuild set off by a button inside that body would otherwise destroy the
        // button in the middle of its own click handler.
        layout_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const auto& passkeys = c->model().passkeys.value();
    // The order of the branches is the order of precedence: loading hides an error, and both hide
    // the list. With three passkeys in the model and loading true, only the spinner shows.
    if (c->loading.value()) {
        auto* box = new QWidget(body_);
        box->setObjectName(QStringLiteral("account.passkey.loading"));
        auto* bl = new QVBoxLayout(box);
        bl->addWidget(new LoadingWidget(24, 100, box), 0, Qt::AlignCenter);
        v->addWidget(box, 1);
    } else if (c->error.value()) {
        QWidget* block =
            pictureBlock(QStringLiteral("icon_error.png"), {}, QStringLiteral("account.passkey.error"), body_);
        AppVexaButtonParams retry;
        retry.text = kit::tr(QStringLiteral("feedbackImageRetry"));
        retry.variant = QStringLiteral("toolbar-buttonSet-copy");
        retry.height = 36;
        retry.semanticIdentifier = QStringLiteral("account.passkey.error.retry");
        QPointer<CommonPasskeyListController> guard(c);
        retry.onPressed = [guard] {
            if (guard) kit::spawn(guard->refreshList(), QStringLiteral("passkey.retry"));
        };
        auto* button = new AppVexaButton(retry, block);
        // The cast relies on pictureBlock giving its block a QVBoxLayout; with another layout type
        // it would yield null and this call would crash.
        dynamic_cast<QVBoxLayout*>(block->layout())->addWidget(button, 0, Qt::AlignHCenter);
        v->addWidget(block, 1);
    } else if (passkeys.isEmpty()) {
        v->addWidget(pictureBlock(QStringLiteral("icon_nodata.png"), kit::tr(QStringLiteral("passkeyEmptyPlaceholder")),
                                  QStringLiteral("account.passkey.empty"), body_),
                     1);
        // The add button is offered in the empty and list bodies only, not while loading or after
        // an error.
        if (config_.showAddButton) v->addWidget(buildAddButton());
        v->addSpacing(30);
    } else {
        auto* section = new QWidget(body_);
        section->setObjectName(QStringLiteral("account.passkey.section"));
        auto* sv = new QVBoxLayout(section);
        sv->setContentsMargins(0, 0, 0, 0);
        sv->setSpacing(0);
        if (config_.showHint) {
            auto* hint =
                layout::label({.text = kit::tr(QStringLiteral("passkeySavedHint")),
                               .pixelSize = 12,
                               .color = token("color.semantic.type_text.text-disabled", QColor(0xb8, 0xbe, 0xc6))},
                              section);
            hint->setWordWrap(true);
            sv->addWidget(hint);
            // The gap belongs to the hint and is left out with it. The cast drops any fraction, so
            // 8.0 gives 8 pixels and 8.5 would too.
            sv->addSpacing(static_cast<int>(config_.spacing));
        }
        for (int i = 0; i < passkeys.size(); ++i) {
            const auto& p = passkeys[i];
            // The flag marks the final row, which gets no divider: of three passkeys, index 2
            // passes true and indexes 0 and 1 pass false.
            sv->addWidget(buildItem(p.passkeyId, c->itemName(p.deviceId, p.credentialId), i == passkeys.size() - 1));
        }
        // Takes up the spare height, so the rows stay at the top and the add button at the bottom.
        sv->addStretch(1);
        if (config_.showAddButton) sv->addWidget(buildAddButton());
        sv->addSpacing(30);
        v->addWidget(section, 1);
    }
    layout_->addWidget(body_);
}

QWidget* CommonPasskeyListWidget::buildItem(const QString& passkeyId, const QString& name, bool last) {
    // Uses body_ as the first parent, so rebuild has to set the new body before it builds rows;
    // adding the row to the section's layout then moves it under the section.
    auto* item = new QWidget(body_);
    item->setObjectName(QStringLiteral("account.passkey.item"));
    auto* v = new QVBoxLayout(item);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 14, 0, 14);
    // Starts empty because the text is shortened with the label's own font metrics, which need the
    // label to exist. Names wider than 260 pixels end in an ellipsis, and the tool tip keeps the
    // full name.
    auto* label = layout::label({.text = QString(),
                                 .pixelSize = 14,
                                 .color = token("color.semantic.type_text.text-default", QColor(0x1d, 0x21, 0x29))},
                                item);
    label->setObjectName(QStringLiteral("account.passkey.item.name"));
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 260));
    label->setToolTip(name);
    row->addWidget(label, 1);
    QPointer<CommonPasskeyListController> guard(controller());
    row->addWidget(new UnbindIcon(
        [guard, passkeyId] {
            if (guard) guard->requestDelete(passkeyId);
        },
        item));
    v->addLayout(row);
    if (!last) {
        auto* divider = new QFrame(item);
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background:%1;")
                .arg(token("color.semantic.type_border_color.assist", QColor(0xe5, 0xe6, 0xeb)).name()));
        v->addWidget(divider);
    }
    return item;
}

QWidget* CommonPasskeyListWidget::buildAddButton() {
    AppVexaButtonParams add;
    add.text = kit::tr(QStringLiteral("addPasskey"));
    add.variant = QStringLiteral("toolbar-buttonSet-copy");
    add.height = 44;
    add.backgroundColor = token("color.semantic.type_bg.brand", QColor(0x16, 0x5d, 0xff));
    add.textColor = Qt::white;
    add.semanticIdentifier = QStringLiteral("account.passkey.add");
    QPointer<CommonPasskeyListController> guard(controller());
    // The result of addPasskey is not used here. A tap during a running registration starts a
    // second call, which the controller ends at once with false.
    add.onPressed = [guard] {
        if (guard) kit::spawn(guard->addPasskey(), QStringLiteral("passkey.add"));
    };
    auto* button = new AppVexaButton(add, body_);
    return button;
}

void CommonPasskeyListWidget::handleShowDialog(const QVariant& payload) {
    // The payload is a loose QVariant, so anything but a map is dropped, as is a request that
    // arrives when the view is not mounted.
    if (!mounted() || payload.metaType().id() != QMetaType::QVariantMap) return;
    const QVariantMap map = payload.toMap();
    const QString action = map.value(QStringLiteral("action")).toString();
    if (map.value(QStringLiteral("dialog")).toString() != QLatin1String("confirmUnbind") ||
        !action.startsWith(QLatin1String("unbindPasskey:")))
        return;
    // The prefix "unbindPasskey:" is 14 characters long, so "unbindPasskey:abc" leaves "abc".
    // Change the number together with the prefix.
    const QString passkeyId = action.mid(14);
    const QString title = map.value(QStringLiteral("title")).toString();
    WarningDialogParams params;
    params.semanticIdentifier = QStringLiteral("account.passkey.unbind.dialog");
    params.cancelSemanticIdentifier = QStringLiteral("account.passkey.unbind.cancel");
    params.confirmSemanticIdentifier = QStringLiteral("account.passkey.unbind.confirm");
    QPointer<CommonPasskeyListWidget> self(this);
    // The lambda captures nothing and takes everything by value on purpose. Parameters are copied
    // into the coroutine's frame, while captures would stay in the lambda object, which is gone
    // once handleShowDialog returns with the dialog still open.
    auto run = [](QPointer<CommonPasskeyListWidget> self, QString message, QString title, QString passkeyId,
                  WarningDialogParams params) -> QCoro::Task<> {
        auto dialog =
            WarningDialog::show(self, DialogText::ready(message),
                                title.isEmpty() ? DialogText("feedbackDelete") : DialogText::ready(title), params);
        const auto chosen = co_await std::move(dialog);
        // Anything but a clear yes ends here. The view and its controller are checked again
        // because both may have gone while the dialog was open.
        if (chosen != true || !self || !self->controller()) co_return;
        QPointer<CommonPasskeyListController> c(self->controller());
        LoadingOverlay::show();
        bool ok = false;
        // The exception is held until the overlay is hidden, so the overlay does not stay up after
        // a failure. It is then rethrown out of the coroutine, and no toast is shown in that case.
        std::exception_ptr failure;
        try {
            auto deleting = c->confirmDelete(passkeyId);
            ok = co_await std::move(deleting);
        } catch (...) {
            failure = std::current_exception();
        }
        LoadingOverlay::hide();
        if (failure) std::rethrow_exception(failure);
        // Checked once more, as the view can close during the deletion. A false result shows
        // unbindFailed with the error flag set.
        if (self)
            self->toast(kit::tr(ok ? QStringLiteral("unbindSuccess") : QStringLiteral("unbindFailed")), !ok,
                        ok ? QStringLiteral("account.success.toast") : QStringLiteral("account.error.toast"));
    };
    auto task = run(self, map.value(QStringLiteral("message")).toString(), title, passkeyId, params);
    kit::spawn(std::move(task), QStringLiteral("passkey.unbindDialog"));
}

}  // namespace doro
