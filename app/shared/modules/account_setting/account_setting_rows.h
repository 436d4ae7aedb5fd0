#pragma once

// The account-security page's row pieces: the MFA switch, a row with its bottom line and a
// tappable value text.
#include "kit/accessible_face.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>

// A small on/off switch drawn at 0.6 of its size: brand track when on, black at 26 % when off.
class AccountMfaSwitch : public QWidget {
    Q_OBJECT
public:
    explicit AccountMfaSwitch(QWidget* parent = nullptr);
    void setChecked(bool on);
    bool isChecked() const { return on_; }
    // Inert switches ignore the pointer's toggle but still report the tap.
    void setInert(bool inert, bool forbidden);
    bool isInert() const { return inert_; }
    QSize sizeHint() const override { return {31, 19}; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool on_ = false;
    bool inert_ = false;
};

namespace account_rows {

inline const QColor kDivider(0xE5, 0xE5, 0xE5);
// The automation id of the page's error toasts.
inline const QString kErrorToast = QStringLiteral("account.error.toast");

// The row's 1-px bottom line.
class DividedRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
    }
};

// A clickable text area that reports taps while enabled.
class TapLabel : public QLabel {
public:
    TapLabel(std::function<void()> onTap, QWidget* parent) : QLabel(parent), onTap_(std::move(onTap)) {
        setTextFormat(Qt::PlainText);
        // A screen reader sees a button with the whole text; pressing it is a tap.
        face_ = kit::setAccessibleFace(this, {onTap_ ? QAccessible::Button : QAccessible::StaticText,
                                              [this] { return full_.isNull() ? text() : full_; },
                                              [this] {
                                                  if (onTap_) onTap_();
                                              }});
    }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    // Shows `text` cut at the end to the width the row gives it.
    void setElidedText(const QString& text) {
        full_ = text;
        elide();
        kit::notifyAccessibleNameChanged(this);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        elide();
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (isEnabled() && onTap_ && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    void elide() {
        if (!full_.isNull()) setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
    }

    std::function<void()> onTap_;
    QString full_;
    kit::AccessibleFaceHandle face_;
};

}  // namespace account_rows
