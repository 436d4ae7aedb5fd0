#include "host/channels/english_input_channel.h"

namespace host {

EnglishInputChannel::EnglishInputChannel(engine::BinaryMessenger* messenger, std::unique_ptr<EnglishInputSwitch> input)
    : channel_(messenger, QString::fromLatin1(kName)), input_(std::move(input)) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method != QLatin1String("switchToEnglishInput")) {
            result.notImplemented();
            return;
        }
        input_->switchToEnglish([result](std::optional<QString> error) {
            if (error) result.error(QStringLiteral("IMM_ERROR"), *error);
            else result.success(QStringLiteral("Input method switched to English input"));
        });
    });
}

EnglishInputChannel::~EnglishInputChannel() { channel_.setMethodCallHandler({}); }

}  // namespace host
