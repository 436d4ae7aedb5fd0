#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class NetworkWatch;

namespace kit {
class Translations;
}

namespace doro {

// The centred state blocks of the feedback pages: loading, empty and error with retry.
class FeedbackStateBlock : public QWidget {
    Q_OBJECT
public:
    enum class Kind { loading, empty, error };
    // The error block retries on a click anywhere; its texts follow `watch`'s network state and
    // the language of `translations`.
    FeedbackStateBlock(NetworkWatch& watch, kit::Translations& translations, Kind kind, const QString& objectName,
                       const QString& text, std::function<void()> onRetry = {}, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onRetry_;
};

}  // namespace doro
