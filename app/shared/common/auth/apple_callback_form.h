#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace doro::apple_login {

// The parameters of a form-encoded text ("+" is a blank), the first of a repeated key kept; none
// when a key or a value is not valid UTF-8 on its own.
std::optional<QMap<QString, QString>> parseForm(const QByteArray& text);

}  // namespace doro::apple_login
