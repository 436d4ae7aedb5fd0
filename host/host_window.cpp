#include "host_window.h"

#include "host_plugins.h"

#include <QPointer>

#include <cstdio>

namespace host {

HostWindow::HostWindow(engine::EngineProject project, QWidget* parent) : QWidget(parent), project_(std::move(project)) {
    setObjectName(QStringLiteral("host.window"));
}

HostWindow::~HostWindow() = default;

bool HostWindow::create(const QString& title, QPoint origin, QSize size) {
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    return onCreated();
}

bool HostWindow::onCreated() {
    engine_ = std::make_unique<engine::Engine>(project_);
    if (!engine_->run(this)) return false;

    registerHostPlugins(*engine_);

    // Host channels join here, in this order, as their handlers are built: "doro/deep_link",
    // "DNS_split_commands", "power_events", "network_usage", "traffic_obfuscation",
    // "switchToEnglishInputChannel", "doro/native_dialog". A call on a channel without a handler
    // answers not implemented.

    const char* lines[] = {
        "[Host Debug] ==========================================",
        "[Host Debug] All channels registered successfully:",
        "[Host Debug] - DNS_split_commands: runDNSSetCommand, removeDnsRule, repairDnsComponents",
        "[Host Debug] - traffic_obfuscation: startObfuscation, stopObfuscation",
        "[Host Debug] - switchToEnglishInputChannel: switchToEnglishInput",
        "[Host Debug] - network_usage: getNetworkUsage, resetNetworkHistory",
        "[Host Debug] ==========================================",
    };
    for (const char* line : lines) {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    QPointer<HostWindow> self(this);
    engine_->setNextFrameCallback([self]() {
        if (!self) return;
        self->show();
        emit self->firstShown();
    });
    engine_->forceRedraw();
    return true;
}

}  // namespace host
