#pragma once

class QWidget;

namespace doro {

// Lets `widget` take all the space it is given (both directions, no upper bound). Returns it.
QWidget* withSizeBox(QWidget* widget);
// Makes `widget` the expanding child of the row or column it is added to. Returns it.
QWidget* withExpansion(QWidget* widget);

}  // namespace doro
