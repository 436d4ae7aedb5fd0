#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace doro {

enum class FeedbackToastType { normal, error };

QString feedbackToastMessageSemanticsIdentifier(const QString& identifier);

// The pill's width for a message measured `textWidth` wide on one line: text + 44, within 128 to
// 300; the text is left-aligned only when that sum passes 300.
struct FeedbackToastGeometry {
    int width = 128;
    bool leftAligned = false;
};
FeedbackToastGeometry feedbackToastGeometry(double textWidth);

// The toast's pill: the message on the type's fill, rounded by 16.
class FeedbackToastPill : public QWidget {
    Q_OBJECT
public:
    FeedbackToastPill(const QString& message, FeedbackToastType type, const std::optional<QString>& identifier,
                      QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    FeedbackToastType type() const { return type_; }
    const QColor& fill() const { return fill_; }
    bool leftAligned() const { return geometry_.leftAligned; }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FeedbackToastType type_;
    QColor fill_;
    FeedbackToastGeometry geometry_;
    QLabel* label_ = nullptr;
};

// Shows the toast at the bottom of the app's window, `bottomMarginExtra` (42) above the edge, for
// 1500 ms: a blank message changes nothing; a toast on screen (or waiting) is closed first and
// this one shows once that close has finished. Completes once handed over.
QCoro::Task<> showFeedbackToast(QString message, FeedbackToastType type = FeedbackToastType::normal,
                                std::optional<double> bottomMarginExtra = std::nullopt,
                                std::optional<QString> semanticsIdentifier = std::nullopt);
QCoro::Task<> showFeedbackNormalToast(QString message, std::optional<double> bottomMarginExtra = std::nullopt,
                                      std::optional<QString> semanticsIdentifier = std::nullopt);
QCoro::Task<> showFeedbackErrorToast(QString message, std::optional<double> bottomMarginExtra = std::nullopt,
                                     std::optional<QString> semanticsIdentifier = std::nullopt);
// Started without waiting: the normal toast on success, else the error toast.
void showFeedbackResToast(const QString& message, bool success,
                          const std::optional<QString>& semanticsIdentifier = std::nullopt);

}  // namespace doro
