#pragma once

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vexa {

class MButton;

struct ModalFooterInputs {
    QStringList labels;
    QStringList keys;  // "ok", "cancel", ...; one per label or fewer
    double gap = 8;
    QString horizontalAlign = QStringLiteral("end");
    bool confirmLoading = false;
    QVariantMap themeMap;
    std::function<void()> onOk;
    std::function<void()> onCancel;
};

// The key of each footer button: the given key, else "ok" for the last label and "cancel" for
// the others.
QStringList modalFooterKeys(int labelCount, const QStringList& keys);
// The button set a modal footer with labels (and no footer elements of its own) shows.
std::unique_ptr<MButton> buildModalFooterButtonSet(const ModalFooterInputs& inputs);

}  // namespace vexa
