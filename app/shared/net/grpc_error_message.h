#pragma once

#include "shared/net/grpc_error_envelope.h"
#include "shared/net/net_error.h"
#include "shared/net/net_services.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace net {

// Turns failed calls into texts and toasts.
class GrpcErrorMessage {
public:
    // The UI's language, "zh" or "en" ("zh" without language information): error texts never
    // come in another language than the screen around them.
    static QString currentLanguage(const LanguageInfo* language);

    static std::optional<QString> getErrorCode(const NetError& error);

    // The localized text of an envelope; shown as an error toast when asked and not empty.
    static QString getEnvelopeErrorMsg(const NetServices& services, const GrpcErrorEnvelope& envelope, bool showToast);

    // The text for an error without envelope; shows at most one toast. A "check network" toast is
    // shown on the next event-loop turn (`services` must still be alive then), unless the services'
    // toast suppressor holds it back.
    static QString getGenericErrorMsg(const NetServices& services, const NetError& error);

    static bool looksLikeNetworkDown(const QString& text);

    // Runs `action` (a callable answering a QCoro::Task); while it runs no "check network"
    // toast is shown. Takes the callable itself, never a std::function made from a temporary.
    template <class Action>
    static auto runWithCheckNetworkToastSuppressed(Action action) -> decltype(action()) {
        SuppressionScope scope;
        co_return co_await action();
    }

    static int suppressionDepth();
    // Forgets the time of the last "check network" toast (tests).
    static void resetCheckNetworkThrottle();

private:
    struct SuppressionScope {
        SuppressionScope();
        ~SuppressionScope();
        SuppressionScope(const SuppressionScope&) = delete;
        SuppressionScope& operator=(const SuppressionScope&) = delete;
    };
    static void maybeShowCheckNetworkToast(const NetServices& services);
};

}  // namespace net
