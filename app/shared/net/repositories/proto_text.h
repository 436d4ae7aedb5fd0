#pragma once

#include <QString>

#include <string>

namespace net {

// A text field of a protocol message (UTF-8) as a QString.
inline QString fromProto(const std::string& text) { return QString::fromStdString(text); }

}  // namespace net
