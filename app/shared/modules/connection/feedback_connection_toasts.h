#pragma once

#include "shared/modules/connection/vpn_connection_controller.h"

// The connection controller's toasts as the app's feedback toast.
class FeedbackConnectionToasts : public ConnectionToasts {
public:
    void showNormal(const QString& text, std::optional<double> bottomMarginExtra) override;
    void showError(const QString& text, std::optional<double> bottomMarginExtra) override;
};
