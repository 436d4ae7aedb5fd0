#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace host {

// Turns the input method of the app's window to plain English input.
class EnglishInputSwitch {
public:
    virtual ~EnglishInputSwitch() = default;
    // `done` gets no error on success, else the reason; it is called exactly once.
    virtual void switchToEnglish(std::function<void(std::optional<QString> error)> done) = 0;
};

// "switchToEnglishInputChannel": "switchToEnglishInput" answers a text on success and
// "IMM_ERROR" when the input method cannot be switched.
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
