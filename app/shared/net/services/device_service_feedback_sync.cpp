/*
 * Brings the manager's record of this device up to date when the feedback entry is opened. The
 * freshly built device information is compared with a stored snapshot, and equal values end the
 * run without any request. Otherwise the device's id is looked up in the model's list, or in a
 * fetched one, and the information is uploaded under that id. The snapshot is rewritten only after
 * a successful upload, so a failed run is tried again at the next entry.
 */
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/models/user_model.h"
#include "shared/net/repositories/device_mapping.h"
#include "shared/net/services/device_service.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariantMap>

#include <exception>
#include <stdexcept>

namespace net {
namespace {

const QString kSyncTag = QStringLiteral("DeviceInfoSync");
const QString kSnapshotTag = QStringLiteral("DeviceInfoSnapshot");

// The device information last sent with success.
struct FeedbackDeviceInfoSnapshot {
    // These eight fields decide whether an upload is needed. A new one must be added to from,
    // matches, toJson and read alike, or a stored snapshot would no longer compare correctly.
    qint64 category = 0;
    qint64 type = 0;
    QString os;
    qint64 language = 0;
    QString name;
    QString model;
    QString serialNumber;
    QString version;

    static FeedbackDeviceInfoSnapshot from(const DeviceInfo& info) {
        // The values are assigned by position, so their order must follow the field declarations
        // above.
        return {info.category, info.type,  info.os,           info.language,
                info.name,     info.model, info.serialNumber, info.version};
    }

    bool matches(const DeviceInfo& info) const {
        // Going through from() limits the comparison to the snapshot's fields; a change in the id
        // or the current flag alone triggers no upload.
        const auto other = from(info);
        return category == other.category && type == other.type && os == other.os && language == other.language &&
               name == other.name && model == other.model && serialNumber == other.serialNumber &&
               version == other.version;
    }

    // The keys in their fixed order, without spaces.
    QString toJson() const {
        // Lets Qt do the JSON escaping by wrapping the text in a one-element array and cutting off
        // the brackets. The text a"b becomes ["a\"b"] and then "a\"b", with its quotes kept.
        auto text = [](const QString& s) {
            return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1);
        };
        // The text markers have no quotes around them because text() already supplies them.
        return QStringLiteral(
                   "{\"category\":%1,\"type\":%2,\"os\":%3,\"language\":%4,\"name\":%5,\"model\":%6,"
                   "\"serialNumber\":%7,\"version\":%8}")
            .arg(category)
            .arg(type)
            .arg(text(os))
            .arg(language)
            .arg(text(name), text(model), text(serialNumber), text(version));
    }

    // None when nothing is stored or a field has the wrong kind.
    static std::optional<FeedbackDeviceInfoSnapshot> read() {
        const std::optional<QVariantMap> map = doro::AppVersionStorage::getFeedbackDeviceInfoSnapshot();
        if (!map) return std::nullopt;
        try {
            // A missing or null number reads as 0, and any other kind throws, which the catch
            // below turns into no snapshot at all.
            auto number = [&](const char* key) -> qint64 {
                const QVariant v = map->value(QLatin1String(key));
                if (!v.isValid() || v.isNull()) return 0;
                switch (v.typeId()) {
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                    case QMetaType::ULongLong:
                        return v.toLongLong();
                    case QMetaType::Double:
                        // A number stored as a double is cut to its whole part, so 3.0 reads as 3.
                        return qint64(v.toDouble());
                    default:
                        throw std::runtime_error(std::string(key) + " is not a number");
                }
            };
            auto text = [&](const char* key) -> QString {
                const QVariant v = map->value(QLatin1String(key));
                // A missing text reads as empty. A snapshot lacking the version therefore still
                // loads, and differs from the device as soon as the device reports a version.
                if (!v.isValid() || v.isNull()) return QString();
                if (v.typeId() != QMetaType::QString) throw std::runtime_error(std::string(key) + " is not a text");
                return v.toString();
            };
            FeedbackDeviceInfoSnapshot s;
            s.category = number("category");
            s.type = number("type");
            s.os = text("os");
            s.language = number("language");
            s.name = text("name");
            s.model = text("model");
            s.serialNumber = text("serialNumber");
            s.version = text("version");
            return s;
        } catch (const std::exception& e) {
            doro::logUtil().printDebug(QStringLiteral("解析快照失败: ") + QString::fromUtf8(e.what()), kSnapshotTag);
            // The caller treats an unreadable snapshot like a missing one and goes on to upload,
            // and a success then replaces it.
            return std::nullopt;
        }
    }
};

QString codeText(const std::optional<QString>& code) { return code.value_or(QStringLiteral("null")); }

}  // namespace

QCoro::Task<> DeviceService::syncDeviceInfoIfNeededForFeedbackEntry() {
    auto& log = doro::logUtil();
    // The awaited calls may throw, and opening the feedback entry must not fail because of them,
    // so both handlers below only log.
    try {
        const DeviceInfo info = co_await model_.deviceModel.buildDeviceInfo();
        log.info(QStringLiteral("Feedback device info sync triggered"), kSyncTag);
        log.printDebug(QStringLiteral("反馈入口触发设备信息同步: serialNumber=%1, name=%2, version=%3")
                           .arg(info.serialNumber, info.name, info.version),
                       kSyncTag);
        const auto snapshot = FeedbackDeviceInfoSnapshot::read();
        // Without a snapshot the comparison is skipped and the run continues to the upload.
        if (snapshot && snapshot->matches(info)) {
            log.printDebug(QStringLiteral("反馈入口设备信息未变化，跳过上传"), kSyncTag);
            co_return;
        }
        log.printDebug(snapshot ? QStringLiteral("反馈入口设备信息与本地快照不一致，准备上传")
                                : QStringLiteral("反馈入口本地无设备信息快照，准备上传"),
                       kSyncTag);
        const std::optional<DeviceInfo> device = co_await findCurrentDevice(info);
        // The update request is addressed by device id, so an entry without one is as useless as
        // no entry.
        if (!device || device->id.isEmpty()) {
            log.printDebug(QStringLiteral("反馈入口未匹配到当前设备 deviceId，跳过上传"), kSyncTag);
            log.error(QStringLiteral("Feedback device info not found"), kSyncTag);
            co_return;
        }
        const QString deviceId = device->id;
        log.printDebug(QStringLiteral("反馈入口匹配到设备记录，准备调用 deviceUpdateInfo: deviceId=%1").arg(deviceId),
                       kSyncTag);
        // Only the id comes from the list entry; the content sent is the information just built on
        // this machine.
        const auto result = co_await repository_.deviceUpdateInfo(net::toUpdateInfoRequest(deviceId, info));
        if (result.isSuccess) {
            // Stores the same info that was sent. Saving it before the answer would make the next
            // run see no difference and skip an upload that had failed.
            doro::AppVersionStorage::setFeedbackDeviceInfoSnapshotText(FeedbackDeviceInfoSnapshot::from(info).toJson());
            log.info(QStringLiteral("Feedback device info upload succeeded"), kSyncTag);
            log.printDebug(QStringLiteral("反馈入口设备信息补传成功"), kSyncTag);
            co_return;
        }
        const QString message = result.message.value_or(QString());
        log.error(QStringLiteral("Feedback device info upload failed %1, %2").arg(codeText(result.errorCode), message),
                  kSyncTag);
        log.log(QStringLiteral("反馈入口设备信息补传失败: %1-%2").arg(message, codeText(result.errorCode)),
                doro::LogLevel::Error);
    } catch (const std::exception& e) {
        log.log(QStringLiteral("反馈入口设备信息同步异常: ") + QString::fromUtf8(e.what()), doro::LogLevel::Error);
    } catch (...) {
        log.log(QStringLiteral("反馈入口设备信息同步异常: unknown"), doro::LogLevel::Error);
    }
}

// Finds the list entry for this device, preferring the list already in the model over a request.
// The parameter is taken by value so that it stays valid while the coroutine is suspended.
QCoro::Task<std::optional<DeviceInfo>> DeviceService::findCurrentDevice(DeviceInfo info) {
    auto& log = doro::logUtil();
    QList<DeviceInfo> devices = model_.deviceModel.deviceList.value();
    if (!devices.isEmpty()) {
        log.printDebug(QStringLiteral("使用内存中的设备列表匹配本机，设备数量=%1").arg(devices.size()), kSyncTag);
    } else {
        log.printDebug(QStringLiteral("内存中无设备列表，开始拉取 deviceList"), kSyncTag);
        const auto result = co_await repository_.getDeviceList();
        if (!result.isSuccess || !result.data) {
            log.log(QStringLiteral("反馈入口拉取设备列表失败: %1-%2")
                        .arg(result.message.value_or(QString()), codeText(result.errorCode)),
                    doro::LogLevel::Error);
            co_return std::nullopt;
        }
        applyDeviceList(net::toDeviceInfos(*result.data));
        // Read back from the model because applyDeviceList may have moved this device to the
        // front.
        devices = model_.deviceModel.deviceList.value();
        log.printDebug(QStringLiteral("deviceList 拉取完成，设备数量=%1").arg(devices.size()), kSyncTag);
    }
    // The serial number is tried on the whole list before the current flag is considered. With A
    // flagged current and B carrying the serial number sought, B is returned; a single loop
    // testing both would stop at A if it came first.
    for (const auto& d : devices) {
        if (d.serialNumber != info.serialNumber) continue;
        log.printDebug(QStringLiteral("通过 serialNumber 匹配到当前设备: deviceId=%1").arg(d.id), kSyncTag);
        co_return d;
    }
    // Reached only when no serial number matched; the first entry flagged current is then taken.
    for (const auto& d : devices) {
        if (!d.current) continue;
        log.printDebug(QStringLiteral("serialNumber 未命中，退化为 current=true 匹配设备: deviceId=%1").arg(d.id),
                       kSyncTag);
        co_return d;
    }
    log.printDebug(QStringLiteral("设备列表中未找到 serialNumber 或 current 对应的当前设备"), kSyncTag);
    co_return std::nullopt;
}

}  // namespace net
