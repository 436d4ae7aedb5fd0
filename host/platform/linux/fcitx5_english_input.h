#pragma once

#include "host/channels/english_input_channel.h"

#include <QDBusConnection>

namespace host::platform {

// fcitx5's controller on the session bus: Deactivate leaves the active input method for the
// keyboard's plain input. Without a session bus or fcitx5 there is no input context; an error
// answer of fcitx5 is a failed switch.
class Fcitx5EnglishInput : public EnglishInputSwitch {
public:
    explicit Fcitx5EnglishInput(QDBusConnection bus) : bus_(std::move(bus)) {}
    void switchToEnglish(std::function<void(std::optional<EnglishInputFailure> failure)> done) override;

private:
    QDBusConnection bus_;
};

}  // namespace host::platform
