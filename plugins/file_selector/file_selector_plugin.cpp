/*
 * Shows a file dialog on request from a method channel and answers with the chosen paths. A call
 * is checked first, then the dialog is opened without blocking, and the answer follows later from
 * the dialog's signals. dialog_ marks a pick as running; as a QPointer it clears itself once the
 * dialog is deleted, so nothing resets it by hand.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

#include <memory>

namespace file_selector {

FileSelectorPlugin::FileSelectorPlugin(engine::BinaryMessenger* messenger, QObject* parent, QWidget* dialogParent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(kFileSelectorChannel)), dialogParent_(dialogParent) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

FileSelectorPlugin::~FileSelectorPlugin() {
    // The handler captures this, so it is taken off the channel before the members go.
    channel_.setMethodCallHandler({});
    if (dialog_) dialog_->deleteLater();
}

QFileDialog* FileSelectorPlugin::openDialog() const { return dialog_; }

QStringList FileSelectorPlugin::nameFilters(const QVariantList& groups) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    QStringList filters;
    for (const QVariant& g : groups) {
        const QVariantMap group = g.toMap();
        QStringList patterns;
        for (const QVariant& e : group.value(QStringLiteral("extensions")).toList()) {
            QString ext = e.toString().trimmed();
            if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
            if (plain.match(ext).hasMatch()) patterns << QStringLiteral("*.") + ext.toLower();
        }
        if (patterns.isEmpty()) continue;
        QString label = group.value(QStringLiteral("label")).toString();
        // Qt reads the patterns from the parentheses of a filter, so the label must not bring its
        // own.
        label.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('\n'));
        if (label.trimmed().isEmpty()) label = QStringLiteral("Files");
        filters << label.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

void FileSelectorPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != QLatin1String("openFiles")) {
        result.notImplemented();
        return;
    }
    // A call without arguments is accepted: every value then takes its default, a single file with
    // no limit and no filters.
    if (call.arguments.isValid() && call.arguments.typeId() != QMetaType::QVariantMap) {
        result.error(QStringLiteral("bad_args"), QStringLiteral("the arguments must be a map"));
        return;
    }
    if (dialog_) {
        result.error(QStringLiteral("busy"), QStringLiteral("a file dialog is already open"));
        return;
    }
    const QVariantMap args = call.arguments.toMap();
    const bool multiple = args.value(QStringLiteral("multiple")).toBool();
    const int limit = args.value(QStringLiteral("limit")).toInt();
    const QStringList filters = nameFilters(args.value(QStringLiteral("acceptedTypeGroups")).toList());

    auto* dialog = new QFileDialog(dialogParent_);
    dialog->setObjectName(QStringLiteral("file_selector.dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setDirectory(QDir::homePath());
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    dialog_ = dialog;

    // The reply is sent once, by whichever of accept, reject or destruction comes first.
    auto answer = std::make_shared<engine::MethodResult>(result);
    auto answered = std::make_shared<bool>(false);
    auto reply = [answer, answered](const QStringList& paths) {
        // After a normal finish the dialog is deleted and destroyed() calls this a second time;
        // the shared flag makes that call do nothing.
        if (std::exchange(*answered, true)) return;
        QVariantList out;
        for (const QString& p : paths) out << p;
        answer->success(out);
    };
    connect(dialog, &QFileDialog::finished, dialog, [dialog, reply, limit](int code) {
        QStringList paths;
        if (code == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) {
                const QFileInfo info(file);
                if (info.isFile()) paths << info.absoluteFilePath();
            }
            // A missing limit reads as 0, which like a negative one means no cut. The cut comes
            // after non-files are dropped, so they don't use up places.
            if (limit > 0 && paths.size() > limit) paths = paths.mid(0, limit);
        }
        reply(paths);
        dialog->deleteLater();
    });
    // Covers a dialog that is destroyed without having finished, for example together with its
    // parent window; the answer is then an empty list.
    connect(dialog, &QObject::destroyed, this, [reply] { reply({}); });
    // open() returns at once, unlike exec(), so the channel handler is not held up while the
    // dialog is shown.
    dialog->open();
}

void registerFileSelectorPlugin(engine::PluginRegistrar* registrar) {
    new FileSelectorPlugin(registrar->messenger(), registrar->owner(), qobject_cast<QWidget*>(registrar->owner()));
}

}  // namespace file_selector
