#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace host {

// Why a switch to English input failed: the input method refused it, or there is no input
// method to ask.
enum class EnglishInputFailure { switchFailed, noInputContext };

// Turns the input method of the app's window to plain English input.
class EnglishInputSwitch {
public:
    virtual ~EnglishInputSwitch() = default;
    // `done` gets no failure on success; it is called exactly once.
    virtual void switchToEnglish(std::function<void(std::optional<EnglishInputFailure> failure)> done) = 0;
};

// "switchToEnglishInputChannel": "switchToEnglishInput" answers "Input method switched to Chinese
// layout with English mode", "ERROR" when the switch failed and "IMM_ERROR" without an input
// method.
class EnglishInputChannel {
public:
    static constexpr const char* kName = "switchToEnglishInputChannel";

    EnglishInputChannel(engine::BinaryMessenger* messenger, std::unique_ptr<EnglishInputSwitch> input);
    ~EnglishInputChannel();
    EnglishInputChannel(const EnglishInputChannel&) = delete;
    EnglishInputChannel& operator=(const EnglishInputChannel&) = delete;

private:
    engine::MethodChannel channel_;
    std::unique_ptr<EnglishInputSwitch> input_;
};

// This platform's input-method switch.
std::unique_ptr<EnglishInputSwitch> makeEnglishInputSwitch();

}  // namespace host
