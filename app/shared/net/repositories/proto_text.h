#pragma once

#include <QString>
#include <QStringList>

#include <google/protobuf/repeated_ptr_field.h>

#include <string>

namespace net {

// A text field of a protocol message (UTF-8) as a QString.
inline QString fromProto(const std::string& text) { return QString::fromStdString(text); }

// A repeated text field as a QStringList, in order.
inline QStringList fromProto(const google::protobuf::RepeatedPtrField<std::string>& texts) {
    QStringList out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.append(fromProto(text));
    return out;
}

// Sets a text field only when there is text: an empty value stays absent on the wire.
template <class Set>
void setTextIfAny(const QString& value, Set set) {
    if (!value.isEmpty()) set(value.toStdString());
}

}  // namespace net
