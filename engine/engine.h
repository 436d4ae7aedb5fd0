#pragma once

#include "app_entry.h"
#include "binary_messenger.h"
#include "engine_project.h"
#include "plugin_registrar.h"
#include "root_view.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace engine {

// The UI engine stand-in: owns the messenger and the root view, loads the app module and runs its
// entry point on the next event-loop turn.
class Engine : public QObject {
    Q_OBJECT
public:
    enum class State { Created, Running, Failed };

    explicit Engine(EngineProject project, QObject* parent = nullptr);
    ~Engine() override;

    const EngineProject& project() const { return project_; }
    BinaryMessenger* messenger() const { return hub_->nativeSide(); }
    BinaryMessenger* appMessenger() const { return hub_->appSide(); }
    RootView* view() const { return view_; }

    // Loads the app module, puts the view into `window` (which then owns it) and runs the module's
    // entry point on the next event-loop turn. Returns false when the module cannot be loaded.
    bool run(QWidget* window);

    // A registrar per plug-in name; the engine keeps it.
    PluginRegistrar* registrarForPlugin(const QString& name);

    // One-shot: called after the next frame that the app drew.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();

    // The app module reports that its start-up failed after its entry point returned (a step that
    // threw): the engine fails and emits appFailed once.
    void reportAppFailure(const QString& reason);

    State state() const { return state_; }
    QString lastError() const { return lastError_; }

signals:
    void appStarted();
    void appFailed(const QString& reason);

private:
    void startApp();
    void onFrame();

    EngineProject project_;
    std::unique_ptr<MessengerHub> hub_;
    std::unique_ptr<QObject> pluginOwner_;  // destroyed before hub_
    QPointer<RootView> view_;
    QPointer<QWidget> window_;
    QMap<QString, std::shared_ptr<PluginRegistrar>> registrars_;
    QList<std::function<void()>> nextFrame_;
    State state_ = State::Created;
    QString lastError_;
    struct Module;
    std::unique_ptr<Module> module_;
    AppEntryFunction entry_ = nullptr;
};

}  // namespace engine
