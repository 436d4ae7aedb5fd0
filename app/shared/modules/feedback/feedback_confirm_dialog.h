#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace doro {

enum class FeedbackDialogIcon { none, success, warning };

// The feedback centre's yes/no dialog; true only from its confirm button.
class FeedbackConfirmDialog : public QWidget {
    Q_OBJECT
public:
    FeedbackConfirmDialog(const QString& title, const QString& body, const QString& cancelText,
                          const QString& confirmText, const QString& semanticsId, FeedbackDialogIcon icon,
                          bool pageTitleLayout, QWidget* parent = nullptr);

    // Shows the dialog on the overlay of the window holding `context`; a tap outside does nothing.
    static QCoro::Task<bool> show(QWidget* context, const QString& title, const QString& body,
                                  const QString& cancelText, const QString& confirmText, const QString& semanticsId,
                                  FeedbackDialogIcon icon = FeedbackDialogIcon::none, bool pageTitleLayout = false);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace doro
