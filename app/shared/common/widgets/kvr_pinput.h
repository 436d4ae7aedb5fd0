#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {
class MCodeInputVexa;
class TextEditingController;
}  // namespace vexa

namespace doro {

struct KVRPinputParams {
    vexa::TextEditingController* controller = nullptr;  // the caller's
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onCompleted;
    double size = 42;
    std::optional<double> cellSize;  // wins over size
    double cellGap = 8;
    bool hasError = false;
    QStringList autofillHints;
};

// The variant and props six app code cells hand to the design system.
vexa::VariantConfig kvrPinputVariant(const KVRPinputParams& params);
QVariantMap kvrPinputProps(const KVRPinputParams& params);

// Six code cells on the caller's controller.
class KVRPinput : public QWidget {
    Q_OBJECT
public:
    explicit KVRPinput(KVRPinputParams params, QWidget* parent = nullptr);
    vexa::MCodeInputVexa* input() const { return input_; }

private:
    vexa::MCodeInputVexa* input_ = nullptr;
};

}  // namespace doro
