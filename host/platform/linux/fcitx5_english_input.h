#pragma once

#include "host/channels/english_input_channel.h"

#include <QDBusConnection>

namespace host::platform {

// fcitx5's controller on the session bus: Deactivate leaves the active input method for the
// keyboard's plain input. Without fcitx5 the switch fails.
class Fcitx5EnglishInput : public EnglishInputSwitch {
public:
    explicit Fcitx5EnglishInput(QDBusConnection bus) : bus_(std::move(bus)) {}
    void switchToEnglish(std::function<void(std::optional<QString> error)> done) override;

private:
    QDBusConnection bus_;
};

}  // namespace host::platform
