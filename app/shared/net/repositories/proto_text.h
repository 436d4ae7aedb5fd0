#pragma once

#include <QString>

#include <string>

namespace net {

// A text field of a protocol message (UTF-8) as a QString.
inline QString fromProto(const std::string& text) { return QString::fromStdString(text); }

// Sets a text field only when there is text: an empty value stays absent on the wire.
template <class Set>
void setTextIfAny(const QString& value, Set set) {
    if (!value.isEmpty()) set(value.toStdString());
}

}  // namespace net
