/*
 * Runs a page from mount to disposal and turns its controller's UI actions into navigation,
 * toasts, dialogs, loading and rebuilds. mount() leads through initState() to a tagged controller,
 * whose bus then receives the default handlers; their subscriptions are kept so that
 * releaseController() can cancel them before the controller is removed. Payloads arrive as loose
 * QVariants, so small helpers check their types first. mounted_ gates dialogs and rebuilds and is
 * cleared before the controller goes.
 */
#include "shared/base/base_view.h"

#include "shared/base/common_ui.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/error_hook.h"
#include "kit/log.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace doro {
namespace {

const QString kBaseViewTag = QStringLiteral("BaseView");

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Absent and null give nullopt, while an empty string still counts as a given text.
std::optional<QString> textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toString();
}

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash; }

QVariantMap mapOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap m;
        const QVariantHash h = v.toHash();
        for (auto it = h.begin(); it != h.end(); ++it) m.insert(it.key(), it.value());
        return m;
    }
    return v.toMap();
}

// The value under `key`, or under `second` when `key` is absent or null.
QVariant either(const QVariantMap& m, const QString& key, const QString& second) {
    const QVariant v = m.value(key);
    if (v.isValid() && !v.isNull()) return v;
    return m.value(second);
}

// The fallback replaces only an absent or null value: a title sent as an empty string stays empty.
QString textOr(const QVariantMap& m, const QString& key, const QString& fallback) {
    const auto t = textOf(m.value(key));
    return t ? *t : fallback;
}

}  // namespace

// For a type X, calls at milliseconds 500, 500, 500 and 501 give X_500, X_500_1, X_500_2 and
// X_501. Only the latest millisecond of each type is remembered, so uniqueness rests on a clock
// that does not step back.
QString makeControllerTag(const QString& typeName) {
    struct Last {
        qint64 ms = -1;
        int count = 0;
    };
    static QHash<QString, Last> last;
    const qint64 ms = kit::Clock::instance().nowMs();
    Last& l = last[typeName];
    QString tag = typeName + QLatin1Char('_') + QString::number(ms);
    if (l.ms == ms) {
        tag += QLatin1Char('_') + QString::number(++l.count);
    } else {
        l.ms = ms;
        l.count = 0;
    }
    return tag;
}

// The lookup happens once per page and the pointer is not owned, so the common UI has to outlive
// the pages that found it.
BaseViewCore::BaseViewCore(QWidget* parent) : QWidget(parent), ui_(kit::Deps::instance().tryFind<CommonUi>()) {}

CommonUi* BaseViewCore::commonUi(const char* what) const {
    if (!ui_)
        kit::log(kit::LogLevel::Warning, kBaseViewTag,
                 QStringLiteral("No common UI registered; not shown: ") + QLatin1String(what));
    return ui_;
}

BaseViewCore::~BaseViewCore() = default;

// Exceptions end here, so mount() still connects the language signal after a failed initState(),
// possibly with controller_ still null. The report's context is the controller's type name, a
// space and the step.
void BaseViewCore::runBuildStep(const char* step, const std::function<void()>& fn) {
    const auto context = [&] { return controllerTypeName() + QLatin1Char(' ') + QLatin1String(step); };
    try {
        fn();
    } catch (const std::exception& e) {
        kit::reportError({context(), QString::fromUtf8(e.what()), {}});
    } catch (...) {
        kit::reportError({context(), QStringLiteral("unknown exception"), {}});
    }
}

void BaseViewCore::mount() {
    // everMounted_ is never reset, so a page mounts at most once: after dispose(), another mount()
    // does nothing.
    if (mounted_ || everMounted_) return;
    everMounted_ = true;
    // Set before initState() because setState() and the dialogs return early on an unmounted page.
    mounted_ = true;
    runBuildStep("initState", [this] { initState(); });
    languageConnection_ = connect(&kit::Translations::instance(), &kit::Translations::languageChanged, this, [this]() {
        if (mounted_) runBuildStep("retranslate", [this] { retranslate(); });
    });
}

// The order matters: the tag keys both registries, the created-callback is handed the pointer just
// stored, and listeners can only be added once controller_ is set. The callback therefore runs
// before the default handlers exist.
void BaseViewCore::initState() {
    controllerTag_ = makeControllerTag(controllerTypeName());
    controller_ = registerController(controllerTag_);
    notifyControllerCreated();
    subscribeCommonActions();
}

void BaseViewCore::subscribeCommonActions() {
    // A map selects one of the typed dialogs. A non-blank string is a translation key for the
    // plain know dialog, dismissible only if data2 is a bool holding true. Other payloads are
    // ignored.
    addUiActionListener(UiActionType::commonShowDialog,
                        [this](const QVariant& d1, const QVariant& d2, const QVariant&) {
                            if (isMap(d1)) {
                                showDifferDialog(mapOf(d1));
                            } else if (isText(d1) && !d1.toString().trimmed().isEmpty()) {
                                showKnowDialog(d2.typeId() == QMetaType::Bool && d2.toBool(), kit::tr(d1.toString()));
                            }
                        });
    // data1 is a translation key, data2 the error flag and data3 the semantic identifier. The flag
    // must really be a bool: the number 1 still gives a normal toast.
    addUiActionListener(UiActionType::commonShowToast, [this](const QVariant& d1, const QVariant& d2,
                                                              const QVariant& d3) {
        const std::optional<QString> text = isText(d1) ? std::optional<QString>(kit::tr(d1.toString())) : std::nullopt;
        const bool error = d2.typeId() == QMetaType::Bool && d2.toBool();
        const std::optional<QString> semantic = isText(d3) ? std::optional<QString>(d3.toString()) : std::nullopt;
        toast(text, error, semantic);
    });
    addUiActionListener(UiActionType::commonNavigate,
                        [this](const QVariant& d1, const QVariant& d2, const QVariant& d3) { navigateTo(d1, d2, d3); });
    addUiActionListener(UiActionType::commonLoading,
                        [this](const QVariant& d1, const QVariant& d2, const QVariant&) { showLoading(d1, d2); });
    addUiActionListener(UiActionType::commonSetState,
                        [this](const QVariant&, const QVariant&, const QVariant&) { setState(); });
}

// disposeState() runs while mounted_ is still true, so a subclass can use the page as usual there.
// A second call returns at the first line.
void BaseViewCore::dispose() {
    if (!mounted_) return;
    // Embedded views go first, while this page (and its callbacks) still stand.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) kit::disposeTree(child);
    disposeState();
    mounted_ = false;
    QObject::disconnect(languageConnection_);
    // The controller is still registered, so the callback gets a live pointer; with mounted_
    // already false, a setState() made from it does nothing.
    notifyControllerDisposed();
    releaseController();
}

void BaseViewCore::disposeInDestructor() {
    if (!mounted_) return;
    // The subclass and an embedding page may be half gone: no callbacks, only the clean-up.
    mounted_ = false;
    QObject::disconnect(languageConnection_);
    releaseController();
}

// First findLast() stops offering the controller, then the page's handlers are cancelled, and only
// then does the dependency registry drop it. The cancelling has to precede the removal because the
// bus is a member of the controller. A tag that was never registered is harmless to both registry
// steps.
void BaseViewCore::releaseController() {
    unregisterController(controllerTag_);
    for (auto& s : subscriptions_) s.cancel();
    subscriptions_.clear();
    removeController(controllerTag_);
}

// Without a controller, for example after its creation threw, the handler is dropped. The address
// of owner_ identifies this page to the bus; its value is not read.
void BaseViewCore::addUiActionListener(UiActionType type, UiActionHandler handler) {
    if (!controller_) return;
    subscriptions_.push_back(controller_->uiActionBus.on(type, std::move(handler), &owner_));
}

// The controller may belong to another page, such as an embedded one. The page keeps the
// subscription as well, so releaseController() cancels it even if the caller ignores the returned
// one.
UiActionSubscription BaseViewCore::addUiActionInterceptor(BaseController* controller, UiActionType type,
                                                          UiActionInterceptor interceptor) {
    if (!controller) return {};
    UiActionSubscription s = controller->uiActionBus.intercept(type, std::move(interceptor));
    subscriptions_.push_back(s);
    return s;
}

// Reaches only the page's own controller; an interceptor put on another controller is ended
// through its subscription.
void BaseViewCore::removeUiActionInterceptor(UiActionType type) {
    if (controller_) controller_->uiActionBus.removeInterceptor(type);
}

void BaseViewCore::navigateTo(const QVariant& route, const QVariant& data2, const QVariant& data3) {
    if (!isText(route) || route.toString().isEmpty()) return;
    kit::Navigator* nav = kit::Navigator::root();
    if (!nav) {
        kit::log(kit::LogLevel::Warning, kBaseViewTag, QStringLiteral("No navigator for ") + route.toString());
        return;
    }
    const QString name = route.toString();
    // Home replaces the whole stack instead of being pushed, and data2 and data3 are not passed
    // on.
    if (name == QLatin1String("/home")) {
        nav->offAll(name);
        return;
    }
    // The argument's shape depends on data3. With data2 = 5 alone the page receives 5 itself; with
    // data3 = 7 as well it receives a map of data2 = 5 and data3 = 7. With neither, the argument
    // stays invalid.
    QVariant argument;
    if (data3.isValid() && !data3.isNull())
        argument = QVariantMap{{QStringLiteral("data2"), data2}, {QStringLiteral("data3"), data3}};
    else if (data2.isValid() && !data2.isNull()) argument = data2;
    nav->push(name, argument);
}

// Only a bool holding true shows the overlay; anything else, an absent value included, hides it.
// Hiding uses ui_ directly, so a missing common UI is not logged for it.
void BaseViewCore::showLoading(const QVariant& data1, const QVariant& data2) {
    if (data1.typeId() == QMetaType::Bool && data1.toBool()) {
        std::function<void()> cancel;
        // Any other kind of data2 leaves cancel empty, and the overlay is requested without a
        // callback.
        if (data2.canConvert<UiCallback>()) cancel = data2.value<UiCallback>();
        if (CommonUi* ui = commonUi("loading")) ui->showLoading(std::move(cancel));
    } else if (ui_) {
        ui_->hideLoading();
    }
}

// Unlike the dialogs this does not ask for a mounted page, since no context widget is passed. The
// trimmed text is what gets shown.
void BaseViewCore::toast(const std::optional<QString>& text, bool isError,
                         const std::optional<QString>& semanticIdentifier) {
    const QString t = text ? text->trimmed() : QString();
    if (t.isEmpty()) return;
    CommonUi* ui = commonUi("toast");
    if (!ui) return;
    if (isError) ui->showErrorToast(t, semanticIdentifier);
    else ui->showNormalToast(t, semanticIdentifier);
}

// The text goes into the info argument and the content stays empty.
void BaseViewCore::showKnowDialog(bool dismissible, const QString& text) {
    if (!mounted_) return;
    if (CommonUi* ui = commonUi("know dialog")) ui->showKnowDialog(this, text, QString(), dismissible);
}

void BaseViewCore::showDifferDialog(const QVariantMap& payload) {
    if (!mounted_) return;
    // "dialog" is preferred and "type" is the second choice, so a null "dialog" beside a filled
    // "type" is still decided by "type".
    const auto kind = commonShowDialogTypeFrom(either(payload, QStringLiteral("dialog"), QStringLiteral("type")));
    const QVariant dismissValue = payload.value(QStringLiteral("barrierDismissible"));
    const bool dismissible = dismissValue.typeId() == QMetaType::Bool && dismissValue.toBool();
    // Checked before the common UI is looked up, so a payload of unknown kind leaves only this
    // debug line and no warning about a missing UI.
    if (!kind) {
        kit::log(
            kit::LogLevel::Debug, kBaseViewTag,
            QStringLiteral("commonShowDialog: ") +
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact)));
        return;
    }
    CommonUi* ui = commonUi("dialog");
    if (!ui) return;
    switch (*kind) {
        case CommonShowDialogType::confirmUnbind:
            ui->showConfirmUnbindDialog(this, textOr(payload, "message", QString()), textOr(payload, "title", "unbind"),
                                        dismissible);
            break;
        case CommonShowDialogType::warning: {
            // Whatever is not the error level, an unrecognised value included, is shown as a
            // warning. Account deletion below follows the same rule with "deleteType" in place of
            // "warningType".
            const auto level = commonDialogLevelFrom(either(payload, "warningType", "level"));
            ui->showWarningDialog(
                this, textOr(payload, "info", QString()), textOr(payload, "title", "tips"),
                textOf(payload.value("semanticIdentifier")), textOf(payload.value("messageSemanticIdentifier")),
                level == CommonDialogLevel::error ? CommonDialogKind::error : CommonDialogKind::warning, dismissible);
            break;
        }
        case CommonShowDialogType::know:
            // An absent info is passed on as nullopt, whereas an absent content becomes an empty
            // string.
            ui->showKnowDialog(this, textOf(payload.value("info")), textOr(payload, "content", QString()), dismissible);
            break;
        case CommonShowDialogType::deleteAccount: {
            const auto level = commonDialogLevelFrom(either(payload, "deleteType", "level"));
            ui->showDeleteAccountDialog(
                this, textOf(payload.value("info")), textOr(payload, "title", QString()),
                textOf(payload.value("warningInfo")),
                level == CommonDialogLevel::error ? CommonDialogKind::error : CommonDialogKind::warning, dismissible);
            break;
        }
    }
}

// The scope object is declared first so that it covers the whole rebuild. If rebuild() throws, the
// error is reported and the page stays mounted, so the next call tries again.
void BaseViewCore::setState() {
    if (!mounted_) return;
    kit::BuildScope scope;
    runBuildStep("rebuild", [this] { rebuild(); });
}

}  // namespace doro
