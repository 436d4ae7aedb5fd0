#pragma once

#include <QString>

// A UTF-8 literal as a QString, for test inputs and expectations.
inline QString S(const char* t) { return QString::fromUtf8(t); }
