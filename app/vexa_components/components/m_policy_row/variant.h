/*
 * Declares the parsers that turn policy row props into typed inputs.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vexa {

QString parsePolicyRowText(const QVariantMap& props);
QStringList parsePolicyRowPolicyTexts(const QVariantMap& props);
bool parsePolicyRowChecked(const QVariantMap& props);

}  // namespace vexa
