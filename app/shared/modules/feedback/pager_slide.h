#pragma once

#include <QPixmap>
#include <QWidget>

namespace vexa {
class Ticker;
}

namespace doro {

// Moves a pager from one page to another: laid over the pager, it slides the picture of the old
// page out and that of the new one in over `kDurationMs` (ease-out), then hides.
class PagerSlide : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDurationMs = 180;

    explicit PagerSlide(QWidget* pager);

    // `forward`: the new page comes in from the right.
    void run(const QPixmap& from, const QPixmap& to, bool forward);
    bool isRunning() const;
    // How far the move is, 0 to 1, eased.
    double progress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    vexa::Ticker* ticker_;
    QPixmap from_;
    QPixmap to_;
    bool forward_ = true;
};

}  // namespace doro
