#pragma once

#include "kit/subscription.h"

#include <QString>

#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kit {
class Translations;
}
namespace vexa {
class TextEditingController;
}

namespace doro {

class AppVexaPasswordInput;
class AppVexaTextInput;
class CommonForgotPasswordController;
struct CommonForgotPasswordConfig;

// The title and up to two centred hint lines; none when all three are empty.
QWidget* buildForgotHeaderBlock(const QString& title, double titleSize, const QString& hintLine1,
                                const QString& hintLine2, bool titleLeftAligned, QWidget* parent);
// Left-aligned: `top`, a title and a description; none when all three are absent.
QWidget* buildForgotSectionBlock(QWidget* top, const QString& title, const QString& description, QWidget* parent);
// The header, then the section 16 below it.
QWidget* composeForgotHeaderAndSection(QWidget* header, QWidget* section, QWidget* parent);

// A box holding one child that a rebuild replaces.
class ForgotSlot : public QWidget {
    Q_OBJECT
public:
    explicit ForgotSlot(QWidget* parent = nullptr);
    // Replaces the child (the old one is deleted later); nullptr leaves the slot empty.
    void set(QWidget* child);
    QWidget* child() const { return child_; }

private:
    QVBoxLayout* layout_;
    QWidget* child_ = nullptr;
};

// The identifier step: tabs for e-mail, phone and user name, the field and the send button.
class ForgotPasswordMainView : public QWidget {
    Q_OBJECT
public:
    // The country picker is named by the locale of `translations`.
    ForgotPasswordMainView(CommonForgotPasswordController& controller, const CommonForgotPasswordConfig& config,
                           const kit::Translations* translations, QWidget* parent = nullptr);
    AppVexaTextInput* field() const { return field_; }

private:
    void rebuildTabs();
    void rebuildField();
    void rebuildButton();
    std::optional<QString> validate(const QString& value);
    void press();

    CommonForgotPasswordController& c_;
    const CommonForgotPasswordConfig& config_;
    const kit::Translations* translations_;
    vexa::TextEditingController* text_;
    ForgotSlot* tabs_;
    ForgotSlot* fieldSlot_;
    ForgotSlot* button_;
    AppVexaTextInput* field_ = nullptr;
    kit::Subscriptions subs_;
};

// The code step: the channel choice or the sent-to hint, six code cells and the send actions.
class ForgotPasswordCodeView : public QWidget {
    Q_OBJECT
public:
    ForgotPasswordCodeView(CommonForgotPasswordController& controller, const CommonForgotPasswordConfig& config,
                           QWidget* parent = nullptr);
    vexa::TextEditingController* code() const { return code_; }
    // The cells' text, carried over when the view is built again (a language switch).
    void restore(const QString& code);
    // "Send Code", or "Resend（n）" while the countdown shows 60 s or fewer.
    QString sendLabel() const;

private:
    QString id(const char* suffix) const;
    QString displayTarget() const;
    void rebuildHeader();
    void rebuildCells();
    void rebuildActions();
    void updateError();
    void listenToCountdown();
    void onCodeChanged(const QString& text);
    void send();

    CommonForgotPasswordController& c_;
    const CommonForgotPasswordConfig& config_;
    vexa::TextEditingController* code_;
    ForgotSlot* header_;
    ForgotSlot* cells_;
    QLabel* error_;
    ForgotSlot* actions_;
    bool cellsInError_ = false;
    kit::Subscriptions subs_;
    kit::Subscriptions countdownSubs_;
};

// The new-password step: the password twice, each with its own show/hide toggle.
class ForgotPasswordNewPasswordView : public QWidget {
    Q_OBJECT
public:
    ForgotPasswordNewPasswordView(CommonForgotPasswordController& controller, const CommonForgotPasswordConfig& config,
                                  QWidget* parent = nullptr);

    struct Typed {
        QString password;
        QString repeat;
        bool shownErrors = false;
    };
    // What was typed, carried over when the view is built again (a language switch); errors
    // that were shown are checked again in the new language.
    Typed typed() const;
    void restore(const Typed& typed);

private:
    void rebuildActions();
    void confirm();
    bool embedded() const;

    CommonForgotPasswordController& c_;
    const CommonForgotPasswordConfig& config_;
    vexa::TextEditingController* password_;
    vexa::TextEditingController* repeat_;
    AppVexaPasswordInput* passwordField_ = nullptr;
    AppVexaPasswordInput* repeatField_ = nullptr;
    ForgotSlot* actions_;
    kit::Subscriptions subs_;
};

// The success step: the picture, the message and the seconds left before the return.
class ForgotPasswordSuccessView : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPasswordSuccessView(CommonForgotPasswordController& controller, QWidget* parent = nullptr);

private:
    QLabel* seconds_;
    kit::Subscriptions subs_;
};

}  // namespace doro
