#pragma once

#include "engine/engine.h"

#include <QWidget>

#include <memory>
#include <string>

namespace host {

// The main window: holds the engine's view, registers plug-ins and host channels, and becomes
// visible only once the app module has drawn its first frame.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(engine::EngineProject project, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Creates the window hidden at `origin` with `size` (logical pixels) and starts the engine.
    bool create(const QString& title, QPoint origin, QSize size);

    void setLaunchLink(std::string link) { launchLink_ = std::move(link); }
    std::string takeLaunchLink() { return std::exchange(launchLink_, {}); }
    bool isAlreadyRunning() const { return alreadyRunning_; }

    engine::Engine* engine() const { return engine_.get(); }

signals:
    // The window became visible after the app's first frame.
    void firstShown();

private:
    bool onCreated();

    engine::EngineProject project_;
    std::unique_ptr<engine::Engine> engine_;
    std::string launchLink_;
    bool alreadyRunning_ = false;
};

}  // namespace host
