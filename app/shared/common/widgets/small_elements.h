#pragma once

#include <QFont>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace vexa {
class TextEditingController;
}

namespace doro {

// The app's bottom sheet: the content in a vertical scroll view on the default fill with the two
// top corners rounded by `radius`; completes with the value it was closed with (none when dismissed).
class AppBottomSheet {
public:
    AppBottomSheet() = delete;
    static QCoro::Task<QVariant> show(QWidget* content, QWidget* context, double radius);
};

// A borderless one-line field on the caller's controller, right-aligned; committing or cancelling
// is the page's business.
class InlineRenameTextField : public QLineEdit {
    Q_OBJECT
public:
    InlineRenameTextField(vexa::TextEditingController* controller, const QFont& font, bool enabled,
                          QWidget* parent = nullptr);
};

}  // namespace doro
