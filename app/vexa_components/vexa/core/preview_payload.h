#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vexa {

// The event slots a payload can carry, one per kind of event.
struct PayloadCallbacks {
    std::function<void(int index)> press;
    std::function<void(bool value)> toggle;
    std::function<void()> rowTap;
    std::function<void()> trailingTap;
    std::function<void()> rightPanel;
    std::function<void(const QVariant& value)> change;
    std::function<void()> cancel;
    std::function<void()> confirm;
    std::function<void(int index)> tab;
    std::function<void(int index)> linkTap;
    std::function<void(const QString& code)> completion;
    std::function<void()> unbind;
};

// Everything a registry builder receives. Built per build and not changed afterwards.
struct PreviewPayload {
    QString componentName;
    std::optional<QString> selectedVariantId;
    QVariantMap props;
    QVariantMap reserved1;
    QVariantMap reserved2;
    VariantConfig styleVariant;
    QVariantMap theme;
    PayloadCallbacks callbacks;
    // Live objects (controllers, child widgets, validators) keyed by name.
    QHash<QString, std::any> extras;

    // The extra entry under `name`, or a default T when there is none. An entry of another type is
    // a programming error and throws std::bad_any_cast.
    template <class T>
    T extra(const QString& name) const {
        const auto it = extras.constFind(name);
        if (it == extras.constEnd() || !it->has_value()) return T{};
        return std::any_cast<T>(*it);
    }
};

}  // namespace vexa
