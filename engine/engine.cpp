/*
 * Runs an app module inside a host window. The run method loads the library and puts the root view
 * into the window, startApp calls the module's entry point from the event loop, and each drawn
 * frame releases the waiting one-shot callbacks. A load failure is told by run's return value, a
 * later one by appFailed. Plug-ins reach the native end of the messenger through registrars cached
 * by name.
 */
#include "engine.h"

#include "app_entry.h"

#include <QLibrary>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace engine {

struct Engine::Module {
    QLibrary library;
    AppEntryContext context;
};

Engine::Engine(EngineProject project, QObject* parent)
    : QObject(parent),
      project_(std::move(project)),
      hub_(std::make_unique<MessengerHub>()),
      pluginOwner_(std::make_unique<QObject>()) {}

Engine::~Engine() {
    // Deletes the plug-in objects while the registrars and the hub still exist; the members
    // themselves are destroyed only after this body.
    pluginOwner_.reset();
    // The view belongs to the window; the module stays loaded until the process ends so that no
    // code of it is unmapped while Qt may still call into it.
    if (module_) module_->library.setLoadHints(QLibrary::PreventUnloadHint);
}

bool Engine::run(QWidget* window) {
    if (!window || state_ != State::Created) return false;
    const auto fail = [this](const QString& why) {
        state_ = State::Failed;
        lastError_ = why;
        std::fprintf(stderr, "engine: %s\n", qPrintable(why));
        return false;
    };
    // The module is loaded now, so a missing or broken module fails the window's creation; its
    // entry point runs on the next event-loop turn, after the host registered its channels.
    module_ = std::make_unique<Module>();
    module_->library.setFileName(project_.appModulePath);
    if (!module_->library.load())
        return fail(QStringLiteral("cannot load the app module %1: %2")
                        .arg(project_.appModulePath, module_->library.errorString()));
    entry_ = reinterpret_cast<AppEntryFunction>(module_->library.resolve(kAppEntrySymbol));
    if (!entry_)
        return fail(QStringLiteral("the app module has no entry point %1").arg(QString::fromLatin1(kAppEntrySymbol)));

    window_ = window;
    auto* view = new RootView(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    view_ = view;
    connect(view, &RootView::frameDrawn, this, &Engine::onFrame);
    // Tied to this, so the call is dropped if the engine is destroyed first.
    QTimer::singleShot(0, this, &Engine::startApp);
    return true;
}

void Engine::startApp() {
    if (state_ != State::Created || !entry_) return;
    module_->context.arguments = project_.entrypointArguments;
    module_->context.messenger = hub_->appSide();
    module_->context.rootView = view_;
    module_->context.engine = this;
    // Set before the entry point runs: if the module reports a failure from inside it, the state
    // is Failed afterwards and appStarted is not emitted.
    state_ = State::Running;
    const int rc = entry_(&module_->context);
    if (rc != 0) {
        reportAppFailure(QStringLiteral("the app module's entry point returned %1").arg(rc));
        return;
    }
    if (state_ == State::Running) emit appStarted();
}

void Engine::reportAppFailure(const QString& reason) {
    // The first failure wins, so a nonzero return after a reported failure changes neither the
    // text nor emits again.
    if (state_ == State::Failed) return;
    state_ = State::Failed;
    lastError_ = reason;
    std::fprintf(stderr, "engine: %s\n", qPrintable(reason));
    emit appFailed(reason);
}

// Ask after run has set window_: the registrar is built on the first request and keeps the window
// of that moment.
PluginRegistrar* Engine::registrarForPlugin(const QString& name) {
    auto it = registrars_.find(name);
    if (it == registrars_.end())
        it =
            registrars_.insert(name, std::make_shared<PluginRegistrar>(name, messenger(), window_, pluginOwner_.get()));
    return it->get();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    if (callback) nextFrame_.append(std::move(callback));
}

void Engine::forceRedraw() {
    if (view_) view_->scheduleFrame();
}

void Engine::onFrame() {
    // The list is emptied before the calls, so a callback that registers another one gets it on
    // the following frame, and the loop's list does not change underneath it.
    const auto callbacks = std::exchange(nextFrame_, {});
    for (const auto& cb : callbacks) cb();
}

}  // namespace engine
