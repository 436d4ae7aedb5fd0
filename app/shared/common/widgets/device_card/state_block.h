#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;

namespace doro {

// A centred picture (150 px) over a text, 100 px above the centre line: the empty state, or the
// error block whose tap retries. Texts are translation keys, shown in the current language.
class AppStateBlock : public QWidget {
    Q_OBJECT
public:
    // Picture "icon_nodata.png" and the text; no action.
    static AppStateBlock* empty(const QString& textKey, const QString& semanticIdentifier, QWidget* parent = nullptr);
    // Picture "icon_error.png", "feedbackLoadFailed" and "feedbackRetry"; a tap anywhere runs `retry`.
    static AppStateBlock* error(std::function<void()> retry, QWidget* parent = nullptr);

    AppStateBlock(const QString& picture, QStringList textKeys, std::function<void()> onTap, QWidget* parent = nullptr);

    QList<QLabel*> labels() const { return labels_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void retranslate();

    QStringList textKeys_;
    std::function<void()> onTap_;
    QList<QLabel*> labels_;
};

}  // namespace doro
