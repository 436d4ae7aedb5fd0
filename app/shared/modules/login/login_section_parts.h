#pragma once

#include "kit/accessible_face.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace doro {

// A clickable area of the sign-in sections that runs `onTap`; named by `id`, a button with a press
// action for screen readers.
class LoginTapArea final : public QWidget {
    Q_OBJECT
public:
    LoginTapArea(const QString& id, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    kit::AccessibleFaceHandle face_;
};

// A centred text of `pixelSize` in `color` that runs `onTap`.
QWidget* loginTextLink(const QString& id, const QString& text, const QColor& color, int pixelSize,
                       std::function<void()> onTap, QWidget* parent = nullptr);

}  // namespace doro
