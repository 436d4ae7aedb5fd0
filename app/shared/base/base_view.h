#pragma once

#include "shared/base/base_controller.h"
#include "shared/base/controller_registry.h"
#include "shared/base/ui_action_bus.h"

#include "kit/deps.h"
#include "kit/mountable.h"
#include "kit/subscription.h"

#include <QMetaObject>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace doro {

class CommonUi;

// The untyped part of every page: lifecycle, the page's action subscriptions and the default
// handling of the five common actions. Use BaseView<C>.
//
// Life of a page: construct (build the controls), then mount() runs initState(): the controller
// is made, registered under "<Controller>_<ms>" in the dependency registry (its onInit runs) and
// in the controller registry, the embedding page's created-callback runs and the default handlers
// are subscribed. dispose() (by the navigator, the overlay, or the destructor) undoes it in
// reverse, embedded views first. A subclass overrides initState() (calling the base first) to add its own listeners; a
// listener for one of the common actions replaces the default for this page only.
class BaseViewCore : public QWidget, public kit::Mountable {
    Q_OBJECT
public:
    explicit BaseViewCore(QWidget* parent = nullptr);
    ~BaseViewCore() override;

    void mount() final;
    void dispose() final;
    bool mounted() const final { return mounted_; }

    const QString& controllerTag() const { return controllerTag_; }
    BaseController* baseController() const { return controller_; }

    // Defaults of the common actions, also callable by subclasses.
    void navigateTo(const QVariant& route, const QVariant& data2 = {}, const QVariant& data3 = {});
    void showLoading(const QVariant& data1, const QVariant& data2 = {});
    void toast(const std::optional<QString>& text, bool isError, const std::optional<QString>& semanticIdentifier);
    void showKnowDialog(bool dismissible, const QString& text);
    void showDifferDialog(const QVariantMap& payload);
    // Rebuilds when still mounted.
    void setState();

protected:
    virtual void initState();
    // Called by dispose() before the framework's own clean-up.
    virtual void disposeState() {}
    // Shows the controller's current state again (commonSetState, setState()).
    virtual void rebuild() { update(); }
    // The language changed; defaults to rebuild().
    virtual void retranslate() { rebuild(); }

    void addUiActionListener(UiActionType type, UiActionHandler handler);
    UiActionSubscription addUiActionInterceptor(BaseController* controller, UiActionType type,
                                                UiActionInterceptor interceptor);
    void removeUiActionInterceptor(UiActionType type);

private:
    // The typed steps (BaseView<C>).
    virtual BaseController* registerController(const QString& tag) = 0;
    virtual void notifyControllerCreated() = 0;
    virtual void notifyControllerDisposed() = 0;
    virtual void unregisterController(const QString& tag) = 0;
    virtual void removeController(const QString& tag) = 0;
    virtual QString controllerTypeName() const = 0;

    void subscribeCommonActions();
    void releaseController();
    // Runs a build step; what it throws goes to the error hook and the page stays.
    void runBuildStep(const char* step, const std::function<void()>& fn);
    // The registered common UI, or nullptr after a warning naming `what` was not shown.
    CommonUi* commonUi(const char* what) const;

protected:
    // For ~BaseView: the framework's clean-up without callbacks or disposeState().
    void disposeInDestructor();

private:
    CommonUi* ui_ = nullptr;
    bool mounted_ = false;
    bool everMounted_ = false;
    QString controllerTag_;
    BaseController* controller_ = nullptr;
    std::vector<UiActionSubscription> subscriptions_;
    QMetaObject::Connection languageConnection_;
    // Owner of every handler this page puts on its own controller's bus.
    const char owner_ = 0;
};

// Builds the registry tag "<type>_<milliseconds>", made unique per type with a counter suffix
// when the same type asks twice within one millisecond.
QString makeControllerTag(const QString& typeName);

// A page owning one controller of type C.
//
//   class SplashPage : public BaseView<CommonSplashController> {
//   protected:
//       std::shared_ptr<CommonSplashController> createController() override { return std::make_shared<...>(); }
//       void initState() override { BaseView::initState(); addUiActionListener(...); }
//   };
template <class C>
class BaseView : public BaseViewCore {
public:
    using ControllerCallback = std::function<void(C*)>;
    using BaseViewCore::BaseViewCore;
    // A page deleted while still mounted is cleaned up here, where the typed steps still exist;
    // the disposed-callback does not run then (dispose() before deleting for that).
    ~BaseView() override { disposeInDestructor(); }

    C* controller() const { return static_cast<C*>(baseController()); }

    // For an embedding page: runs after the child's controller started / before it closes.
    void setOnControllerCreated(ControllerCallback cb) { onCreated_ = std::move(cb); }
    void setOnControllerDisposed(ControllerCallback cb) { onDisposed_ = std::move(cb); }

protected:
    virtual std::shared_ptr<C> createController() = 0;

private:
    BaseController* registerController(const QString& tag) final {
        C* c = kit::Deps::instance().put<C>(createController(), tag);
        ControllerRegistry::instance().registerController<C>(c, tag);
        return c;
    }
    void notifyControllerCreated() final {
        if (onCreated_) onCreated_(controller());
    }
    void notifyControllerDisposed() final {
        if (onDisposed_) onDisposed_(controller());
    }
    void unregisterController(const QString& tag) final { ControllerRegistry::instance().unregisterController<C>(tag); }
    void removeController(const QString& tag) final {
        if (kit::Deps::instance().isRegistered<C>(tag)) kit::Deps::instance().remove<C>(tag);
    }
    QString controllerTypeName() const final { return kit::typeName<C>(); }

    ControllerCallback onCreated_;
    ControllerCallback onDisposed_;
};

}  // namespace doro
