#pragma once

#include "vexa_components/vexa/core/form_field_state.h"

#include "kit/reactive.h"
#include "kit/subscription.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class CountDownTimerManager;
class QLabel;
class QVBoxLayout;

namespace vexa {
class TextEditingController;
}

namespace doro {

class CommonBackButton;
class KVRPinput;

// A picture of the sign-in area (":/login/icons/<name>.svg", whatever `file` ends with) at `size`.
QPixmap loginIconPixmap(const QString& file, QSize size);
// A label showing loginIconPixmap, named `id` when given.
QLabel* loginIcon(const QString& file, QSize size, const QString& id = {}, QWidget* parent = nullptr);
// The colours of the sign-in screen.
QColor loginBrandColor();
QColor loginAuxiliaryColor();
QColor loginDangerColor();
QColor loginTextColor();

// A white rounded card for the sign-in dialogs, `width` wide.
class LoginDialogCard : public QWidget {
    Q_OBJECT
public:
    explicit LoginDialogCard(int width, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A validator that answers the field's current error text first, then `inner`.
vexa::FieldValidator wrapValidatorWithFieldError(const kit::Rx<QString>& fieldError, vexa::FieldValidator inner = {});

struct LoginTabsParams {
    QStringList labels;
    int activeIndex = 0;
    std::optional<QString> rightPanelHighlightText;
    std::function<void()> onRightPanelTap;
    std::function<void(int)> onTabChanged;
    QList<std::optional<QString>> tabSemanticIdentifiers;
    std::optional<QString> rightPanelSemanticIdentifier;
};

// The design system's tabs with the sign-in switch at their right end.
QWidget* makeLoginTabs(const LoginTabsParams& params, QWidget* parent = nullptr);

// "Resend" text, with the seconds in full-width parentheses while counting 60 s or fewer.
QString resendCodeLabel(const std::optional<QString>& text, bool counting, int seconds);

// The resend link under the code cells: inactive while counting, a spinner while sending.
class ResendCodeTextButton : public QWidget {
    Q_OBJECT
public:
    ResendCodeTextButton(bool counting, int seconds, bool loading, std::function<void()> onTap,
                         std::optional<QString> text = std::nullopt, QWidget* parent = nullptr);
    void setState(bool counting, int seconds, bool loading);
    QString labelText() const;
    bool tappable() const { return !counting_ && !loading_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool counting_;
    int seconds_;
    bool loading_;
    std::function<void()> onTap_;
    std::optional<QString> text_;
    QLabel* label_ = nullptr;
    QWidget* spinner_ = nullptr;
};

// The inline "Send Code" text of a code field: the seconds while counting, a spinner while sending.
class CommonGetCodeButton : public QWidget {
    Q_OBJECT
public:
    CommonGetCodeButton(kit::Rx<bool>& counting, kit::Rx<int>& remainingSeconds, std::function<void()> onTap,
                        kit::Rx<bool>& sending, QWidget* parent = nullptr);
    QString labelText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    kit::Rx<bool>& counting_;
    kit::Rx<int>& seconds_;
    kit::Rx<bool>& sending_;
    std::function<void()> onTap_;
    QLabel* label_ = nullptr;
    QWidget* spinner_ = nullptr;
};

// A full-width filled button whose press is ignored while loading.
class MainLoginButtonWidget : public QWidget {
    Q_OBJECT
public:
    MainLoginButtonWidget(const QString& text, const QColor& background, const QColor& textColor,
                          kit::Rx<bool>& loading, std::function<void()> onPressed, double radius = 8,
                          double height = 44, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    QColor background_;
    QColor textColor_;
    kit::Rx<bool>& loading_;
    std::function<void()> onPressed_;
    double radius_;
    bool pressed_ = false;
    QWidget* spinner_ = nullptr;
};

// A hover highlight over the top `height` pixels of its child (the error line below stays clear).
class LoginInputHoverRegion : public QWidget {
    Q_OBJECT
public:
    LoginInputHoverRegion(QWidget* child, double height = 44, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovered(bool on);

    QWidget* overlay_ = nullptr;
    double height_;
    bool hovered_ = false;
};

struct LoginCodeInputScreenParams {
    QString title;
    QString subtitle;
    QString target;
    vexa::TextEditingController* cells = nullptr;
    CountDownTimerManager* countdown = nullptr;
    kit::Rx<bool>* sending = nullptr;
    std::function<void()> onBack;
    std::function<void(const QString&)> onCompleted;
    std::function<void()> onResend;
};

// The six-digit code screen: back, title, where the code went, the cells and the resend link.
class LoginCodeInputScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginCodeInputScreen(LoginCodeInputScreenParams params, QWidget* parent = nullptr);
    ResendCodeTextButton* resend() const { return resend_; }
    KVRPinput* cells() const { return pins_; }

private:
    void refreshResend();

    LoginCodeInputScreenParams params_;
    ResendCodeTextButton* resend_ = nullptr;
    KVRPinput* pins_ = nullptr;
};

}  // namespace doro
