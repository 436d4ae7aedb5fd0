#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace file_selector {

inline constexpr const char* kFileSelectorChannel = "plugins.doro/file_selector";

// The file picker behind the method channel "plugins.doro/file_selector". "openFiles" takes
// {"acceptedTypeGroups": [{"label", "extensions"}], "multiple", "limit"} and answers the chosen
// absolute paths (an empty list when the person cancels), at most `limit` of them when a limit
// above 0 is given. One dialog at a time: a call while one is open answers the error "busy".
// Any other method is not implemented.
class FileSelectorPlugin : public QObject {
    Q_OBJECT
public:
    // `dialogParent` is the window the dialog belongs to; none opens it on its own.
    FileSelectorPlugin(engine::BinaryMessenger* messenger, QObject* parent = nullptr, QWidget* dialogParent = nullptr);
    ~FileSelectorPlugin() override;

    // The dialog shown now, none when no pick is running.
    QFileDialog* openDialog() const;

    // The name filters for `groups`: "<label> (*.a *.b)" per group with at least one extension
    // made only of letters and digits; other extensions are dropped.
    static QStringList nameFilters(const QVariantList& groups);

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);

    engine::MethodChannel channel_;
    QPointer<QWidget> dialogParent_;
    QPointer<QFileDialog> dialog_;
};

void registerFileSelectorPlugin(engine::PluginRegistrar* registrar);

}  // namespace file_selector
