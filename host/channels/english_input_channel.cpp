/*
 * Answers the channel's single method by handing the request to the platform's input switch and
 * turning its callback into a success or an error reply; other method names get the
 * not-implemented reply.
 */
#include "host/channels/english_input_channel.h"

namespace host {

EnglishInputChannel::EnglishInputChannel(engine::BinaryMessenger* messenger, std::unique_ptr<EnglishInputSwitch> input)
    : channel_(messenger, QString::fromLatin1(kName)), input_(std::move(input)) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method != QLatin1String("switchToEnglishInput")) {
            result.notImplemented();
            return;
        }
        // `result` is captured by value, so the reply still works if the switch calls back after
        // this handler has returned.
        input_->switchToEnglish([result](std::optional<EnglishInputFailure> failure) {
            if (!failure) result.success(QStringLiteral("Input method switched to Chinese layout with English mode"));
            else if (*failure == EnglishInputFailure::noInputContext)
                result.error(QStringLiteral("IMM_ERROR"), QStringLiteral("Cannot get input context"));
            else result.error(QStringLiteral("ERROR"), QStringLiteral("Failed to switch to Chinese input method."));
        });
    });
}

// The handler captures `this`, so it is taken off before the members go.
EnglishInputChannel::~EnglishInputChannel() { channel_.setMethodCallHandler({}); }

}  // namespace host
