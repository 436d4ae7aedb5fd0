/*
 * Checks how the device describes itself to the manager, and above all which identifier it uses.
 * DeviceModel takes a provider function for the platform's details, so most tests supply a made-up
 * machine, while one reads the real one. An identifier already in storage normally wins over what
 * the system reports, and a random one fills in when there is neither. Tests that need a second
 * run reopen the temporary store and create a new model. The last test follows the result into the
 * message that is sent.
 */
#include "shared/models/device_model.h"
#include "shared/models/device_identity.h"

#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/net/repositories/device_mapping.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace pb = manager::v25::client;

namespace {

// Builds a provider that always succeeds with the given details and leaves the fourth one empty.
// The lambda copies the pointers and not the text, so the arguments must outlive it, as string
// literals do.
DeviceModel::DetailsProvider machine(const char* id, const char* product = "Edition X", const char* name = "PC-1") {
    return [=] {
        DevicePlatformResult r;
        r.ok = true;
        r.details = {QString::fromLatin1(id), QString::fromLatin1(product), QString::fromLatin1(name), QString()};
        return r;
    };
}

}  // namespace

// Googletest creates a new fixture for each test, so every test has its own TempStore and no
// identifier leaks from one to the next.
class DeviceModelTest : public ::testing::Test {
protected:
    // The translations are a single shared instance, so a locale left set here would change the
    // language code seen by later tests.
    void TearDown() override { kit::Translations::instance().clearLocale(); }
    // Asks the storage and not the model, to prove that an identifier was saved and not merely
    // held in memory.
    QString stored() const { return doro::UserLoginStorage::getDeviceSerialNumber(); }
    TempStore storage;
};

TEST(DeviceEnumsTest, OsValuesAndNames) {
    EXPECT_EQ(DeviceOsExtension::fromValue(QStringLiteral("android_wear")), DeviceOs::androidWear);
    // The match is case-sensitive: "Windows" with a capital is not a known value.
    EXPECT_EQ(DeviceOsExtension::fromValue(QStringLiteral("Windows")), DeviceOs::unknown);
    EXPECT_EQ(DeviceOsExtension::fromValue(QStringLiteral("linux")), DeviceOs::linux);
    EXPECT_EQ(DeviceOsExtension::getDisplayName(QStringLiteral("macos")), QStringLiteral("macOS"));
    EXPECT_EQ(DeviceOsExtension::getDisplayName(QStringLiteral("beos")), QStringLiteral("Unknown"));
    EXPECT_EQ(DeviceOsExtension::value(DeviceOs::watchOS), QStringLiteral("watchos"));
}

TEST(DeviceEnumsTest, CategoryAndTypeCodes) {
    // Indexed by the position of the enumerator, so inserting or moving one in DeviceType shifts
    // the expected codes. The numbering restarts within the list: positions 13 and 20 both have
    // code 4, so a type code does not identify a type by itself.
    const int expectedTypeCodes[21] = {1, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3, 4};
    for (int position = 0; position < 21; ++position) {
        EXPECT_EQ(deviceTypeCode(static_cast<DeviceType>(position)), expectedTypeCodes[position]) << position;
    }
    EXPECT_EQ(deviceCategoryCode(DeviceCategory::unknown), 1);
    EXPECT_EQ(deviceCategoryCode(DeviceCategory::miniProgram), 6);
    EXPECT_EQ(deviceCategoryCode(DeviceCategory::pc), 7);
    EXPECT_EQ(deviceTypeForCategory(DeviceCategory::pc), DeviceType::pcWindows);
    // The second argument picks the browser. Without it the category still gives a valid type,
    // browserUnknown.
    EXPECT_EQ(deviceTypeForCategory(DeviceCategory::webBrowser, QStringLiteral("Safari")), DeviceType::browserSafari);
    EXPECT_EQ(deviceTypeForCategory(DeviceCategory::webBrowser), DeviceType::browserUnknown);
    EXPECT_EQ(deviceTypeForCategory(DeviceCategory::miniProgram), DeviceType::miniProgramComputer);
    EXPECT_TRUE(DeviceModel::isPc(7));
    EXPECT_FALSE(DeviceModel::isPc(6));
    EXPECT_TRUE(DeviceModel::isPhone(2));
    EXPECT_TRUE(DeviceModel::isTable(3));
    EXPECT_TRUE(DeviceModel::isWeb(5));
}

TEST_F(DeviceModelTest, MachineIdInBracesIsStoredWithoutThemAndKept) {
    DeviceModel first(machine("{ABCD-1234}"));
    // waitFor runs the event loop until the coroutine has finished, so the model's fields can be
    // read straight after it.
    EXPECT_TRUE(QCoro::waitFor(first.fetchDeviceInfo()));
    EXPECT_EQ(first.deviceId, QStringLiteral("ABCD-1234"));
    // Reads the raw key to pin down its name and the stored form. Changing either would make
    // existing installations lose their identifier.
    EXPECT_EQ(storage.store().read(QStringLiteral("deviceSerialNumberKey")).toString(), QStringLiteral("ABCD-1234"));
    EXPECT_EQ(first.model, QStringLiteral("Edition X"));
    EXPECT_EQ(first.deviceName, QStringLiteral("PC-1"));
    EXPECT_EQ(first.appVersion, DeviceModel::packageVersion());

    // Next run: the system reports another identifier; the stored one wins.
    storage.reopen();
    DeviceModel second(machine("{FFFF-0000}"));
    EXPECT_TRUE(QCoro::waitFor(second.fetchDeviceInfo()));
    EXPECT_EQ(second.deviceId, QStringLiteral("ABCD-1234"));
}

TEST_F(DeviceModelTest, OlderKeyIsUsedWhenTheNewerIsAbsent) {
    // Writes only the older key, as an installation that never saved the newer one would have it.
    // Its value must win over the "NEW" that the machine reports.
    storage.store().write(QStringLiteral("deviceIdKey"), QStringLiteral("legacy-id"));
    DeviceModel model(machine("{NEW}"));
    EXPECT_TRUE(QCoro::waitFor(model.fetchDeviceInfo()));
    EXPECT_EQ(model.deviceId, QStringLiteral("legacy-id"));
}

TEST_F(DeviceModelTest, NoMachineIdGivesOneRandomIdThatIsKept) {
    DeviceModel first(machine("   "));
    EXPECT_TRUE(QCoro::waitFor(first.fetchDeviceInfo()));
    // fromString returns a null UUID for text it cannot parse, so this shows that the replacement
    // identifier is well formed.
    EXPECT_FALSE(QUuid::fromString(first.deviceId).isNull()) << first.deviceId.toStdString();
    EXPECT_EQ(stored(), first.deviceId);
    storage.reopen();
    // An empty identifier counts as missing, just like the blanks above. Without storage this run
    // would produce a different random value, so equality proves that the first one was kept.
    DeviceModel second(machine(""));
    EXPECT_TRUE(QCoro::waitFor(second.fetchDeviceInfo()));
    EXPECT_EQ(second.deviceId, first.deviceId);
}

TEST_F(DeviceModelTest, FailingDeviceServiceReportsFalseButNeverAnEmptySerial) {
    // The return type has to be spelled out, because a body that only throws would be deduced as
    // void. The exception must not leave the model: the call reports false instead.
    DeviceModel model([]() -> DevicePlatformResult { throw std::runtime_error("no access"); });
    EXPECT_FALSE(QCoro::waitFor(model.getCurrentDeviceInfo()));
    EXPECT_TRUE(model.deviceName.isEmpty());
    // Even on failure the model falls back to an identifier and saves it, so the manager can
    // recognise the device the next time.
    EXPECT_FALSE(model.deviceId.isEmpty());
    EXPECT_EQ(stored(), model.deviceId);

    const pb::Device_Info info = net::toDeviceMessage(QCoro::waitFor(model.buildDeviceInfo()));
    EXPECT_EQ(QString::fromStdString(info.serial_number()), model.deviceId);
    EXPECT_EQ(info.name(), "");
    // The unknown name is sent as an empty string and not omitted.
    EXPECT_TRUE(info.has_name());
}

// The machine's own id never leaves it: the application's id derived from it is sent and stored,
// the same on every run, and an id stored by an earlier version in the raw form is replaced.
TEST_F(DeviceModelTest, SendsAnApplicationSpecificIdDerivedFromTheMachineId) {
    // The fixed result pins the derivation: any change to it would give existing devices a new
    // identity. The second input shows that case and surrounding white space make no difference.
    EXPECT_EQ(DeviceIdentity::appSpecificId("0123456789abcdef0123456789abcdef"), "2637cb703e0144919e25bba95c2966f3");
    EXPECT_EQ(DeviceIdentity::appSpecificId(" 0123456789ABCDEF0123456789ABCDEF\n"), "2637cb703e0144919e25bba95c2966f3");
    // The rejected inputs are an empty one, one that is too short, one of the right length ending
    // in the non-hex letter g, and one in braces. Each gives an empty result, not an identifier
    // derived from bad input.
    for (const char* bad : {"", "0123", "0123456789abcdef0123456789abcdeg", "{0123456789abcdef0123456789abcdef}"})
        EXPECT_EQ(DeviceIdentity::appSpecificId(bad), "") << bad;

    QFile machineFile(QStringLiteral("/etc/machine-id"));
    // Skipping leaves the test at this point. The checks above have already run, as they do not
    // need the file.
    if (!machineFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /etc/machine-id";
    const QString machineId = QString::fromLatin1(machineFile.readAll()).trimmed();
    const DevicePlatformResult details = DevicePlatform::readDetails();
    ASSERT_TRUE(details.ok);
    EXPECT_EQ(details.details.deviceId, DeviceIdentity::appSpecificId(machineId));
    EXPECT_NE(details.details.deviceId, machineId);
    // A second reading must give the same identifier, so nothing random may enter the derivation.
    EXPECT_EQ(DevicePlatform::readDetails().details.deviceId, details.details.deviceId);
    // The same derivation as systemd's application-specific machine id, where that tool exists.
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/systemd-id128"),
               {QStringLiteral("machine-id"), QStringLiteral("--app-specific=") + DeviceIdentity::kApplicationId});
    // If the tool is missing, takes longer than ten seconds or exits with an error, the comparison
    // is left out and the test goes on.
    if (tool.waitForFinished(10000) && tool.exitCode() == 0) {
        EXPECT_EQ(QString::fromLatin1(tool.readAllStandardOutput()).trimmed(), details.details.deviceId);
    }

    // Puts the raw machine id in storage first. This is the exception to the rule that the stored
    // identifier wins: the model must recognise the raw form and overwrite it with the derived
    // one.
    doro::UserLoginStorage::setDeviceSerialNumberKey(machineId);
    DeviceModel model([] { return DevicePlatform::readDetails(); });
    ASSERT_TRUE(QCoro::waitFor(model.getCurrentDeviceInfo()));
    EXPECT_EQ(model.deviceId, details.details.deviceId);
    EXPECT_EQ(stored(), details.details.deviceId);
}

TEST_F(DeviceModelTest, BuildsTheDeviceInformationMessage) {
    DeviceModel model(machine("{ID-1}", "Workstation", "desk"));
    // The locale is set before the message is built because the language code follows it: zh_CN
    // gives 2 below.
    kit::Translations::instance().setLocale(QLocale(QStringLiteral("zh_CN")));
    pb::Device_Info info = net::toDeviceMessage(QCoro::waitFor(model.buildDeviceInfo()));
    EXPECT_EQ(info.category(), 7);
    EXPECT_EQ(info.type(), 4);  // pcLinux, as the os reported
    EXPECT_EQ(info.os(), DeviceOsExtension::value(DeviceModel::getCurrentDeviceOs()).toStdString());
    EXPECT_EQ(info.os(), "linux");  // this build runs on Linux
    EXPECT_EQ(info.language(), 2);
    EXPECT_EQ(info.name(), "desk");
    EXPECT_EQ(info.model(), "Workstation");
    EXPECT_EQ(info.serial_number(), "ID-1");
    EXPECT_EQ(QString::fromStdString(info.version()), DeviceModel::packageVersion());
    // Fields the manager assigns must stay absent, since has_ would be true even for an empty
    // value that had been written.
    EXPECT_FALSE(info.has_id());
    EXPECT_FALSE(info.has_connected());
    EXPECT_FALSE(info.has_current());

    // Every other locale tried gives 1, so Japanese is reported just like English. The same model
    // is used again, which shows that the locale is looked up on each call and not remembered.
    for (const char* locale : {"en_US", "ja_JP"}) {
        kit::Translations::instance().setLocale(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(QCoro::waitFor(model.buildDeviceInfo()).language, 1) << locale;
    }
    kit::Translations::instance().clearLocale();
    // With no locale set the code is 1 as well, so the field never depends on a language having
    // been chosen.
    EXPECT_EQ(QCoro::waitFor(model.buildDeviceInfo()).language, 1);
}
