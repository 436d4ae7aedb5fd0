#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

#include <functional>

namespace kit {
class OverlayLayer;
}

namespace doro {

// What the agreement part at the bottom of the sign-in screen shows.
struct LoginPrivacySlice {
    bool agreed = false;
    // The automatic-account tip is shown (its space is kept while hidden).
    bool showAutoCreateTip = false;
    QString agreementText;
    QString agreementUrl;
    QString privacyUrl;
    std::function<void(bool)> onToggle;
};

// The automatic-account tip over the agreement line: the checkbox, "I have read and agree to"
// and the links to the user agreement and the privacy policy.
class LoginPrivacyLine final : public QWidget {
    Q_OBJECT
public:
    explicit LoginPrivacyLine(LoginPrivacySlice slice, QWidget* parent = nullptr);
};

// The privacy reminder with its two links, on `layer`; true when the user chose "Allow".
QCoro::Task<bool> showLoginPrivacyDialog(kit::OverlayLayer* layer, QString agreementText, QString agreementUrl,
                                         QString privacyUrl);

}  // namespace doro
