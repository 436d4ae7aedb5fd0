#pragma once

#include "kit/overlay.h"

#include <QWidget>

class QLabel;

namespace doro {

// The Google or Apple waiting dialog of the sign-in screen: the "in progress" text and a
// full-width cancel button. Neither the barrier nor Escape closes it.
class CancelableLoadingDialog : public QWidget, public kit::DialogPopGuard {
    Q_OBJECT
public:
    explicit CancelableLoadingDialog(bool isApple, QWidget* parent = nullptr);

    bool isApple() const { return isApple_; }
    QLabel* message() const { return message_; }

    bool canPop() const override { return false; }
    void onPopped(const QVariant& result) override;

signals:
    void cancelRequested();
    // Its first frame has been laid out.
    void built();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isApple_;
    bool built_ = false;
    QLabel* message_ = nullptr;
};

}  // namespace doro
