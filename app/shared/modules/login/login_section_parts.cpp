/*
 * Provides a tap area that runs one callback from both a mouse release and the accessibility press
 * action, and a text link built by laying a label inside such an area.
 */
#include "shared/modules/login/login_section_parts.h"

#include "shared/base/layout_builder.h"

#include "kit/accessible_face.h"

#include <QMouseEvent>

namespace doro {

LoginTapArea::LoginTapArea(const QString& id, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    if (!id.isEmpty()) {
        setObjectName(id);
        setAccessibleName(id);
    }
    setCursor(Qt::PointingHandCursor);
    face_ = kit::setAccessibleFace(this, {QAccessible::Button, {}, [this] {
                                              if (onTap_) onTap_();
                                          }});
}

void LoginTapArea::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    // A release outside the area cancels the tap, as does any button but the left. The last test
    // matters because calling an empty std::function throws.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap_) onTap_();
}

QWidget* loginTextLink(const QString& id, const QString& text, const QColor& color, int pixelSize,
                       std::function<void()> onTap, QWidget* parent) {
    auto* area = new LoginTapArea(id, std::move(onTap), parent);
    layout::Row{layout::Text{.text = text, .pixelSize = pixelSize, .color = color, .alignment = Qt::AlignCenter}}
        .attachTo(area);
    return area;
}

}  // namespace doro
