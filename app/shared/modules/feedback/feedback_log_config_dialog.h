#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;

namespace doro {

// "3 天" when the translation of "days" is not literally "days", else "1 day" / "7 days".
QString feedbackDayPhrase(int days);

// The log range and expiry chooser; the confirmation waits for `onConfirm` and closes only on true.
class FeedbackLogConfigDialog : public QWidget {
    Q_OBJECT
public:
    using OnConfirm = std::function<QCoro::Task<bool>(int rangeDays, int expireDays)>;

    FeedbackLogConfigDialog(bool desktopLayout, int rangeDays, int expireDays, OnConfirm onConfirm,
                            QWidget* parent = nullptr);

    // True exactly when it closed through a successful confirmation; `onCancel` runs otherwise.
    static QCoro::Task<bool> show(bool desktopLayout, QWidget* context, int rangeDays, int expireDays,
                                  std::function<void()> onCancel, OnConfirm onConfirm);

    int selectedRange() const { return range_; }
    int selectedExpire() const { return expire_; }
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QCoro::Task<> confirm();

    bool desktopLayout_;
    int range_;
    int expire_;
    OnConfirm onConfirm_;
    bool busy_ = false;
    QList<QPair<int, QPushButton*>> rangeChips_;
    QList<QPair<int, QPushButton*>> expireChips_;
    QPushButton* confirm_ = nullptr;
};

}  // namespace doro
