#pragma once

#include <QPointer>
#include <QWidget>

namespace engine {

// The view the app module draws into. The app sets its content and asks for frames; a frame is
// produced on the next event-loop turn (rendered offscreen while the window is still hidden), and
// then `frameDrawn` is emitted.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget* parent = nullptr);

    // Makes `content` the view's only child, filling it. The view takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Asks for a frame; several requests before the frame is drawn give one frame.
    void scheduleFrame();
    int frameCount() const { return frameCount_; }

signals:
    void frameDrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void produceFrame();

    QPointer<QWidget> content_;
    bool framePending_ = false;
    int frameCount_ = 0;
};

}  // namespace engine
