#pragma once

#include "vexa_components/vexa/core/preview_payload.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

QT_FORWARD_DECLARE_CLASS(QWidget)

namespace vexa {

class UnsupportedError : public std::logic_error {
public:
    explicit UnsupportedError(const QString& message) : std::logic_error(message.toStdString()) {}
};

using ComponentBuilder = std::function<std::unique_ptr<QWidget>(const PreviewPayload&)>;

// Builds components by name. A later registration under a name replaces the earlier one.
class ComponentRegistry {
public:
    void registerComponent(const QString& name, ComponentBuilder builder);
    // Throws UnsupportedError for a name without a builder.
    std::unique_ptr<QWidget> build(const PreviewPayload& payload) const;
    bool contains(const QString& name) const { return builders_.contains(name); }
    // The registry whose build() is running now (containers build embedded descriptions through
    // it), or none.
    static const ComponentRegistry* building();
    // Names in registration order.
    const QStringList& names() const { return order_; }

private:
    QHash<QString, ComponentBuilder> builders_;
    QStringList order_;
};

// The automation identifier parser every builder uses: trimmed text, none when blank.
std::optional<QString> parseSemanticIdentifier(const QVariant& value);

}  // namespace vexa
