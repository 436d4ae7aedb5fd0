#pragma once

#include "shared/models/device_model.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace vexa {
class MInfoCard;
}

namespace doro {

// The card picture of a device category: phone for 2, pc for 7 and 5, pad for 3, phone otherwise.
QString deviceCardIcon(qint64 category);
// The design-system card properties of one device, with the texts of the current language.
QVariantMap deviceCardProps(const DeviceInfo& device);

// One bound device drawn by the design system's info card, with its own rename field. Rename
// hands the edited text on; delete asks the page.
class DeviceInfoCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& deviceId, const QString& name)> rename;
        std::function<void()> remove;
    };

    DeviceInfoCard(const DeviceInfo& device, Actions actions, QWidget* parent = nullptr);

    const DeviceInfo& device() const { return device_; }
    vexa::MInfoCard* card() const;

private:
    DeviceInfo device_;
    QWidget* wrapper_ = nullptr;
};

}  // namespace doro
