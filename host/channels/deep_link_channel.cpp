/*
 * Passes deep links to the app, each one sanitized first. Until the app calls "startListening" a
 * link waits in pending_; that call hands over the waiting link and switches handleDeepLink to
 * pushing.
 */
#include "host/channels/deep_link_channel.h"

#include "host/channels/deep_link_rules.h"

#include <cstdio>

namespace host {

namespace {

// The link with its attribution values cut where they were too long, each cut named in the log.
std::optional<std::string> sanitizedAndNoted(std::string_view text) {
    std::vector<std::string> cut;
    std::optional<std::string> link = sanitizeDeepLink(text, &cut);
    // Only the key is logged, not the value.
    for (const std::string& key : cut)
        std::fprintf(stderr, "[Host Debug] deep link: the value of %s was cut to %zu bytes\n", key.c_str(),
                     kMaxAttributionValueBytes);
    return link;
}

}  // namespace

DeepLinkChannel::DeepLinkChannel(engine::BinaryMessenger* messenger, LaunchLinkSource& launchLinks)
    : channel_(messenger, QString::fromLatin1(kName)), launchLinks_(launchLinks) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onMethodCall(call, result); });
}

// The handler captures this, so it is cleared before the members go away.
DeepLinkChannel::~DeepLinkChannel() { channel_.setMethodCallHandler({}); }

void DeepLinkChannel::handleDeepLink(const std::string& text) {
    std::optional<std::string> link = sanitizedAndNoted(text);
    // A rejected link is dropped and leaves an earlier pending one in place.
    if (!link) return;
    if (listening_) {
        channel_.invokeMethod(QStringLiteral("onUri"), QString::fromStdString(*link));
        return;
    }
    pending_ = std::move(*link);
}

void DeepLinkChannel::onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != QLatin1String("startListening")) {
        result.notImplemented();
        return;
    }
    listening_ = true;
    // A pending link goes before the launch link, which is then not taken from its source. The
    // launch link has not been checked yet, so sanitizing happens below; an empty one fails there
    // and gives an empty success.
    std::string link = pending_.empty() ? launchLinks_.takeLaunchLink() : std::exchange(pending_, {});
    pending_.clear();
    const std::optional<std::string> clean = sanitizedAndNoted(link);
    if (clean && !clean->empty()) result.success(QString::fromStdString(*clean));
    else result.success();
}

}  // namespace host
