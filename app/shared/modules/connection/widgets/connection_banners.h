#pragma once

#include "kit/accessible_face.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// The banners' fill: the error-toast token at half opacity.
QColor connectionBannerColor();

// "Reconnecting..." (or the given text) with a small turning progress ring, across the top of the
// panel. Takes no pointer input; the ring turns only while the banner is shown.
class ReconnectWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReconnectWidget(std::optional<QString> text = std::nullopt, QWidget* parent = nullptr);

    void setText(std::optional<QString> text);
    QString shownText() const;
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QString> text_;
    QVariantAnimation* turn_ = nullptr;
    kit::AccessibleFaceHandle face_;
};

// "Unhealthy Connection" with a warning sign, across the top of the panel.
class ConnectionUnhealthyWidget : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionUnhealthyWidget(QWidget* parent = nullptr);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::AccessibleFaceHandle face_;
};
