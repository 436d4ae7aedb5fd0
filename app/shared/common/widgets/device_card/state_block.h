#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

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

// What a loaded screen shows: the loading indicator while loading, else the error block after a
// failed load, else its content.
enum class BlockLoadState { loading, error, content };
BlockLoadState loadStateOf(bool loading, bool failed);

// The three pages of a loaded screen in one stacked layout on `owner`: a centred loading
// indicator, the error-and-retry block (a tap runs `retry`) and the content page with its column.
// The pages belong to `owner`.
class LoadStateStack {
public:
    LoadStateStack(QWidget* owner, std::function<void()> retry);

    void setState(BlockLoadState state);
    QWidget* content() const { return content_; }
    QVBoxLayout* contentLayout() const { return contentLayout_; }

private:
    QStackedLayout* stack_;
    QWidget* loading_;
    QWidget* error_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
};

}  // namespace doro
