#pragma once

#include "host/channels/confirm_dialog_layout.h"

#include <QString>
#include <QWidget>

namespace host {

// The host's own yes-or-no question: a frameless, translucent window above all others, drawn as a
// white card with a shadow. It answers once (`answered`) and then closes; closing, Escape or
// destruction without a choice answer false.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    ConfirmDialog(const QString& message, const QString& confirmText, const QString& cancelText);
    ~ConfirmDialog() override;

    const ConfirmDialogLayout& dialogLayout() const { return layout_; }
    const ConfirmDialogInput& input() const { return input_; }
    QString confirmText() const { return confirmText_; }
    QString cancelText() const { return cancelText_; }

    // Centres the dialog in the work area of the screen under the pointer and shows it in front.
    void present();

signals:
    void answered(bool yes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab moves between the painted buttons, not between widgets.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void finish(std::optional<bool> answer);

    QString message_;
    QString confirmText_;
    QString cancelText_;
    ConfirmDialogLayout layout_;
    ConfirmDialogInput input_;
};

}  // namespace host
