/*
 * Picks the text for a failed call and decides which toast, if any, goes with it. Envelope errors
 * use their localized text; other errors return their raw text and may raise a general toast.
 * Network-like failures go through one gate that applies a suppression counter, an optional
 * suppressor and a minimum gap before queueing the toast. The counter and the last toast time are
 * shared by the whole process and have no locking, so callers are expected to stay on one thread.
 */
#include "shared/net/grpc_error_message.h"

#include "shared/net/error_code_messages.h"
#include "shared/net/error_codes.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/net_services.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace net {
namespace {

// Counts live scopes instead of holding a flag, so an inner scope ending does not lift the
// suppression of an outer one.
int g_suppressionDepth = 0;
// Negative means no toast has been queued since start or reset, which lets the first one through.
qint64 g_lastCheckNetworkToastMs = -1;
constexpr qint64 kCheckNetworkGapMs = 800;

}  // namespace

QString GrpcErrorMessage::currentLanguage(const LanguageInfo* language) {
    if (!language) return QStringLiteral("zh");
    return language->appIsChinese() ? QStringLiteral("zh") : QStringLiteral("en");
}

std::optional<QString> GrpcErrorMessage::getErrorCode(const NetError& error) {
    if (auto env = GrpcErrorEnvelope::tryParse(error)) return env->code;
    return std::nullopt;
}

// The text is returned whether or not a toast is shown, so a caller can pass false and display it
// elsewhere.
QString GrpcErrorMessage::getEnvelopeErrorMsg(const NetServices& services, const GrpcErrorEnvelope& envelope,
                                              bool showToast) {
    const QString text = envelope.localizedMessage(currentLanguage(services.language));
    if (showToast && !text.isEmpty() && services.toast) services.toast->show(text);
    return text;
}

bool GrpcErrorMessage::looksLikeNetworkDown(const QString& text) {
    static const QStringList needles{
        QStringLiteral("failed host lookup"),
        QStringLiteral("nodename nor servname"),
        QStringLiteral("name or service not known"),
        QStringLiteral("no address associated with hostname"),
        QStringLiteral("socketexception"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("connection refused"),
        QStringLiteral("connection reset"),
        QStringLiteral("connection terminated"),
        QStringLiteral("transport error"),
        QStringLiteral("deadline exceeded"),
        QStringLiteral("timed out"),
        QStringLiteral("timeout"),
        QStringLiteral("channel shutting down"),
        QStringLiteral("http request completed without a status"),
        QStringLiteral("cors"),
    };
    const QString lower = text.toLower();
    for (const QString& n : needles)
        if (lower.contains(n)) return true;
    // Our runtime's own wording for the same outages.
    return GrpcErrorClassifier::classifyText(text) != GrpcErrorClass::None;
}

QString GrpcErrorMessage::getGenericErrorMsg(const NetServices& services, const NetError& error) {
    if (error.isStatus()) {
        const QString text = error.message().isEmpty() ? error.toString() : error.message();
        // The two codes count as network trouble whatever the message says; other codes need
        // matching wording, or the localized internal-error toast is shown instead. The returned
        // text is not localized in either case.
        if (error.hasCode(grpc::StatusCode::UNAVAILABLE) || error.hasCode(grpc::StatusCode::DEADLINE_EXCEEDED) ||
            looksLikeNetworkDown(text)) {
            maybeShowCheckNetworkToast(services);
        } else if (services.toast) {
            services.toast->show(
                ErrorCodeMessages::localize(ErrorCodes::kSystemInternal, currentLanguage(services.language)));
        }
        return text;
    }
    const QString text = error.toString();
    // A non-status error without network wording produces no toast, and the caller just gets its
    // text.
    if (looksLikeNetworkDown(text)) maybeShowCheckNetworkToast(services);
    return text;
}

// Suppression is tested when the toast is requested, not when it appears: one already queued still
// shows if a scope opens afterwards.
void GrpcErrorMessage::maybeShowCheckNetworkToast(const NetServices& services) {
    if (g_suppressionDepth >= 1) return;
    if (services.toastSuppressor && services.toastSuppressor->suppressesCheckNetworkToast()) return;
    const qint64 now = kit::Clock::instance().nowMs();
    // With a toast queued at 1000 ms, a request at 1799 is dropped and one at 1800 passes. Dropped
    // requests leave the stored time alone, so steady failures cannot postpone the next toast
    // forever.
    if (g_lastCheckNetworkToastMs >= 0 && now - g_lastCheckNetworkToastMs < kCheckNetworkGapMs) return;
    g_lastCheckNetworkToastMs = now;
    // After the current frame, so that a burst of failures shows the toast once.
    // The collaborators are registered for the life of the process; the pointers outlive the turn.
    QTimer::singleShot(0, QCoreApplication::instance(), [language = services.language, toast = services.toast] {
        const QString key = QStringLiteral("checkNetwork");
        // Without language information the key itself is shown.
        const QString text = language ? language->translate(key) : key;
        if (toast) toast->show(text);
    });
}

int GrpcErrorMessage::suppressionDepth() { return g_suppressionDepth; }

void GrpcErrorMessage::resetCheckNetworkThrottle() { g_lastCheckNetworkToastMs = -1; }

GrpcErrorMessage::SuppressionScope::SuppressionScope() { ++g_suppressionDepth; }
// Runs on exceptions too, so a failing action cannot leave the counter raised.
GrpcErrorMessage::SuppressionScope::~SuppressionScope() { --g_suppressionDepth; }

}  // namespace net
