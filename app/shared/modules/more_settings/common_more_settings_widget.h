#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/more_settings/common_more_settings_controller.h"

#include "vexa_components/vexa/core/variant_config.h"

#include "kit/subscription.h"

#include <QPointer>
#include <QUrl>

class QLabel;
class QVBoxLayout;

namespace kit {
class Timer;
class Translations;
}  // namespace kit

namespace doro {

class ExternalUrlOpener;

// A text shown on one centred line when it fits, else broken at its dots into left-aligned lines
// of a centred block.
class CenteredLeftWrappedText : public QWidget {
    Q_OBJECT
public:
    CenteredLeftWrappedText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // Lays the text out for `maxWidth` and takes the block's size.
    void layoutFor(double maxWidth);
    QStringList lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    QStringList lines_;
    double available_ = 0;
};

// The settings page: account security, the manager address (when allowed), language, version,
// feedback (when switched on), the agreement pages and logout.
class CommonMoreSettingsWidget : public BaseView<CommonMoreSettingsController> {
    Q_OBJECT
public:
    // Without `opener` the agreement pages do not open (the failure toast shows).
    CommonMoreSettingsWidget(ManagerConfig& managerConfig, UserModel& user, DoroManager* manager,
                             net::LogoutHandler* logout, ExternalUrlOpener* opener, kit::Translations& translations,
                             CommonMoreSettingsConfig config = {}, QWidget* parent = nullptr);

    // The shown tip, none when hidden.
    QWidget* managerAddressTip() const { return tip_; }
    QWidget* managerAddressDetails() const { return details_; }
    void showManagerAddressTip();
    // Hides the tip 120 ms from now unless the pointer comes back.
    void scheduleTipHide();
    void hideManagerAddressTip();
    // The language menu: 128 wide, opening to the left under its row, at most 200 high.
    static vexa::VariantConfig languageMenuVariant();

protected:
    std::shared_ptr<CommonMoreSettingsController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows();
    void addDivider();
    QWidget* arrowRow(const QString& label, const QString& id, std::function<void()> onTap);
    QWidget* managerAddressRow();
    QWidget* languageRow();
    void confirmLogout();
    QCoro::Task<> askLogout();
    QCoro::Task<> handleOpenExternalUrl(QVariant value);

    ManagerConfig& managerConfig_;
    UserModel& user_;
    DoroManager* manager_;
    net::LogoutHandler* logout_;
    ExternalUrlOpener* opener_;
    kit::Translations& translations_;
    CommonMoreSettingsConfig config_;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* logoutButton_ = nullptr;
    QVBoxLayout* logoutBox_ = nullptr;
    QPointer<QWidget> managerRow_;
    QPointer<QLabel> managerLabel_;
    QPointer<QWidget> details_;
    QPointer<QWidget> tip_;
    kit::Timer* hideTimer_ = nullptr;
    kit::Subscriptions subs_;
};

}  // namespace doro
