#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace net {
class GrpcClient;
}

namespace doro {

class DoroManager;

// The host of a manager address as the header shows it: up to its first ":".
QString managerAddressLabel(const QString& address);

// The sign-in header: the logo in the middle and, at the top right, the manager address entry,
// red with a warning sign while the connection to the manager is not encrypted.
class LoginTopLogo : public QWidget {
    Q_OBJECT
public:
    LoginTopLogo(DoroManager* manager, net::GrpcClient* client, std::function<void()> onAddressTap,
                 QWidget* parent = nullptr);

    // TLS off with an address set.
    bool insecure() const;
    QLabel* addressText() const { return address_; }
    QWidget* warningIcon() const { return warning_; }
    // The security warning; nothing while the connection is encrypted or no address is set.
    void showWarningDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    DoroManager* manager_;
    net::GrpcClient* client_;
    std::function<void()> onAddressTap_;
    QWidget* warning_ = nullptr;
    QWidget* gap_ = nullptr;
    QWidget* entry_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* arrow_ = nullptr;
};

}  // namespace doro
