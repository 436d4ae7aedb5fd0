#pragma once

#include <QString>

#include <exception>

namespace kit {

// The text of the exception being handled; call it only inside a catch block.
inline QString currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace kit
