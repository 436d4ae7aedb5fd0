/*
 * Sets size policies in place so that widgets fill their space; the widget must not be null.
 */
#include "shared/base/widget_extension.h"

#include <QSizePolicy>
#include <QWidget>

namespace doro {

QWidget* withSizeBox(QWidget* widget) {
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return widget;
}

QWidget* withExpansion(QWidget* widget) {
    QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Set in both directions so it works in rows and columns. A box layout uses it when the
    // widget's own stretch there is 0.
    p.setHorizontalStretch(1);
    p.setVerticalStretch(1);
    widget->setSizePolicy(p);
    return widget;
}

}  // namespace doro
