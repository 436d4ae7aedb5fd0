#pragma once

#include "kit/mountable.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace vexa {
class TextEditingController;
}

namespace doro {

// Makes the subscription pay dialog of the plans screens: `content` and one button with `buttonLabel`
// running `onConfirm`; the caller shows it. Registered in kit::Deps by those screens.
class SubscriptionPayDialogFactory {
public:
    virtual ~SubscriptionPayDialogFactory() = default;
    virtual QWidget* createSubscriptionPayDialog(QWidget* content, std::function<void()> onConfirm,
                                                 const QString& buttonLabel) = 0;
};

// Opens the passkey deletion guide over `context`; registered in kit::Deps by the passkey screens.
class PasskeyDeleteGuidePresenter {
public:
    virtual ~PasskeyDeleteGuidePresenter() = default;
    virtual void showPasskeyDeleteGuide(QWidget* context) = 0;
};

// What the gallery's entries of other screens open; an entry whose part is missing opens nothing.
struct DialogGalleryServices {
    SubscriptionPayDialogFactory* payDialogs = nullptr;
    PasskeyDeleteGuidePresenter* passkeyGuide = nullptr;
};

// A developer page that opens every dialog and toast of the app with sample texts.
class DialogGalleryPage : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString label;
        std::function<void(QWidget* context)> onOpen;
    };

    explicit DialogGalleryPage(DialogGalleryServices services, QWidget* parent = nullptr);
    const QList<Item>& items() const { return items_; }
    vexa::TextEditingController* inputController() const { return input_; }
    vexa::TextEditingController* pinController() const { return pin_; }

private:
    QList<Item> buildItems();

    DialogGalleryServices services_;
    vexa::TextEditingController* input_ = nullptr;
    vexa::TextEditingController* pin_ = nullptr;
    QList<Item> items_;
};

}  // namespace doro
