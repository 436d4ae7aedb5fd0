// The disconnect dialog as a user sees it: shown by the native events in a real overlay layer,
// closed with its button, rendered in zh and en.
#include "stream_fixture.h"

#include "doro/channel/grpc_stream_channel_desktop.h"
#include "doro/channel/overlay_disconnect_dialog_host.h"

#include "shared/common/i18n/languages.h"
#include "shared/net/net_services.h"

#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QDir>
#include <QTest>

namespace streamtest {
namespace {

// Falls back to the temporary directory when the variable is unset, and creates the folder because
// saving an image does not.
QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/stream");
    QDir().mkpath(dir);
    return dir;
}

// The controller's texts for a code, as the connection controller gives them.
class Texts : public StreamEventController {
public:
    VpnDisplayState displayState() const override { return VpnDisplayState::disconnected; }
    void setDisplayState(VpnDisplayState) override {}
    void clearUdpProbeLatency() override {}
    void updateUdpProbeLatency(qint64) override {}
    bool autoSelect() const override { return false; }
    QString shownNetworkId() const override { return {}; }
    void syncConnectedDisplaySelection(std::optional<bool>, const QString&, const QString&, bool) override {}
    void restoreConnectedDisplayFromLocalStorage() override {}
    void startConnectCooldown() override {}
    QCoro::Task<> userDisconnect() override { co_return; }
    void refreshNetUserData(bool) override {}
    void scheduleNetworkAvailabilityRecheck(const QString&) override {}
    // Code 1 has a text of its own and other codes share the general one, which is why the cases
    // use 1 and 42. The translation happens at the call, so the locale has to be set before the
    // dialog is requested.
    QString getMessage(int code) const override {
        return kit::tr(code == 1 ? QStringLiteral("nodeOffline") : QStringLiteral("connectionVpnError"));
    }
};

// The access token is not empty because the channel shows no disconnect dialog to a signed-out
// user.
class Tokens : public net::TokenStore {
public:
    QString accessToken() const override { return QStringLiteral("access-1"); }
    QString refreshToken() const override { return QStringLiteral("refresh-1"); }
    void updateTokens(const QString&, const QString&) override {}
};

class DisconnectDialogTest : public ::testing::Test {
protected:
    // The tables and the overlay layer are in place before the channel exists, so the first dialog
    // already finds its texts and somewhere to appear. The channel gets just the ports that the
    // dialog path uses.
    void SetUp() override {
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        host.resize(384, 732);
        host.setAutoFillBackground(true);
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        host.show();
        services.tokens = &tokens;
        GrpcStreamChannelPorts p;
        p.controller = &texts;
        p.dialogs = &dialogs;
        p.net = &services;
        channel = std::make_unique<GrpcStreamChannelDesktop>(p);
    }
    void TearDown() override {
        // A dialog still open has a channel coroutine waiting for it. Closing it and settling lets
        // that coroutine finish before the channel is destroyed.
        layer->closeAllDialogs();
        settle();
        channel.reset();
        kit::OverlayLayer::setInstance(nullptr);
    }

    QWidget host;
    // Created with host as its parent, so host deletes it and the fixture does not.
    kit::OverlayLayer* layer = nullptr;
    Texts texts;
    Tokens tokens;
    net::NetServices services;
    OverlayDisconnectDialogHost dialogs;
    // Holds pointers to the members above; declared last, it is destroyed before them.
    std::unique_ptr<GrpcStreamChannelDesktop> channel;
};

TEST_F(DisconnectDialogTest, ShowsTheCodesTextAndClosesWithItsButton) {
    // A listed and an unlisted code in both languages, each with its own image file.
    const struct {
        const char* locale;
        int code;
        const char* file;
    } cases[] = {
        {"zh_CN", 1, "disconnect_dialog_listed_zh.png"},
        {"en_US", 1, "disconnect_dialog_listed_en.png"},
        {"zh_CN", 42, "disconnect_dialog_unlisted_zh.png"},
        {"en_US", 42, "disconnect_dialog_unlisted_en.png"},
    };
    for (const auto& c : cases) {
        kit::Translations::instance().setLocale(QLocale(QString::fromLatin1(c.locale)));
        // Spawned and not awaited: the task does not end until the dialog closes, and the click
        // that closes it comes further down.
        kit::spawn(channel->showDisconnectDialogIfNeeded(c.code));
        settle();
        auto* dialog = host.findChild<QWidget*>(QStringLiteral("single.message.dialog"));
        ASSERT_NE(dialog, nullptr) << c.file;
        ASSERT_TRUE(host.grab().save(outputDir() + QLatin1Char('/') + QString::fromLatin1(c.file)));
        EXPECT_TRUE(channel->disconnectDialogShowing());

        // Its one button closes it, and the queue is free again.
        QWidget* target = nullptr;
        QStringList names;
        // The names are collected for the failure message alone, so a renamed button shows up in
        // the output.
        for (auto* w : dialog->findChildren<QWidget*>()) {
            if (w->objectName().startsWith(QStringLiteral("single"))) names << w->objectName();
            if (w->objectName() == QStringLiteral("single.message.dialog.button")) target = w;
        }
        EXPECT_NE(target, nullptr) << names.join(QLatin1Char(',')).toStdString();
        // The check above prints the names found; this one stops the test before a null widget is
        // clicked.
        ASSERT_NE(target, nullptr) << c.file;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
        EXPECT_FALSE(channel->disconnectDialogShowing()) << c.file;
        layer->closeAllDialogs();
        settle();
        // Deletes the closed dialog now. Otherwise the next case's search by object name could
        // return the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace streamtest
