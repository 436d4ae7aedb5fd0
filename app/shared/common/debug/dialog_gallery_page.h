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

// A developer page that opens every dialog and toast of the app with sample texts.
class DialogGalleryPage : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString label;
        std::function<void(QWidget* context)> onOpen;
    };

    explicit DialogGalleryPage(QWidget* parent = nullptr);
    const QList<Item>& items() const { return items_; }
    vexa::TextEditingController* inputController() const { return input_; }
    vexa::TextEditingController* pinController() const { return pin_; }

private:
    QList<Item> buildItems();

    vexa::TextEditingController* input_ = nullptr;
    vexa::TextEditingController* pin_ = nullptr;
    QList<Item> items_;
};

}  // namespace doro
