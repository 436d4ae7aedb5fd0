/*
 * Judges the running version against the limits a manager publishes and turns the verdict into a
 * dialog whose buttons act on routes, session and browser. checkCompatibility gives the verdict;
 * showVersionDialog maps it to a scene, packs scene, callback and environment into a shared
 * VersionDialogActions and hands that to the presenter without waiting for the user. Its answer
 * therefore depends on the verdict alone and not on a button. Later the dialog calls into the
 * actions, which close it through the handle given to setDialog and may be released by that, so
 * they copy what they still need beforehand.
 */
#include "shared/services/app_version/version_checker.h"

#include "kit/navigator.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <utility>

namespace {

const QString kVersionCheckerTag = QStringLiteral("checkVersion");

void logDebug(const QString& message) {
    doro::LogUtils::instance().log(message, doro::LogLevel::Debug, kVersionCheckerTag);
}
// Level left to the logger, which infers it from the text.
void logInferred(const QString& message) { doro::LogUtils::instance().log(message); }

// The match is on the exact text: "0.0" is a set limit, while "0.0.0" is not.
bool isSet(const QString& limit) { return !limit.isEmpty() && limit != QLatin1String("0.0.0"); }

QString partsText(const std::array<int, 3>& p) { return QStringLiteral("%1.%2.%3").arg(p[0]).arg(p[1]).arg(p[2]); }

}  // namespace

// The root navigator is looked up at each call and not kept, so this object can exist before the
// navigator does; until then the route reads as empty.
QString RootNavigatorVersionNavigation::currentRoute() const {
    return kit::Navigator::root() ? kit::Navigator::root()->currentRoute() : QString();
}

QString RootNavigatorVersionNavigation::previousRoute() const {
    return kit::Navigator::root() ? kit::Navigator::root()->previousRoute() : QString();
}

// A depth of 1 is the bottom page alone, with nothing beneath it to return to.
bool RootNavigatorVersionNavigation::canGoBack() const {
    return kit::Navigator::root() && kit::Navigator::root()->depth() > 1;
}

void RootNavigatorVersionNavigation::goBack() {
    if (kit::Navigator::root()) kit::Navigator::root()->back();
}

void RootNavigatorVersionNavigation::pushRoute(const QString& route) {
    if (kit::Navigator::root()) kit::Navigator::root()->push(route);
}

void StoredVersionDialogSession::recordIgnoreTime() { doro::UserLoginStorage::setVersionIgnoreTimestamp(); }

QCoro::Task<> StoredVersionDialogSession::logoutVersionIncompatible() { co_return; }

QCoro::Task<> StoredVersionDialogSession::shutdownManagerConnection() { co_return; }

QCoro::Task<> StoredVersionDialogSession::removeStoredSession() { co_await doro::UserLoginStorage::removeAll(); }

std::array<int, 3> VersionChecker::parseVersionParts(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    std::array<int, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok, 10);
        if (!ok) {
            logInferred(QStringLiteral("版本解析失败: ") + text + QStringLiteral(", 错误: ") +
                        QStringLiteral("invalid number \"%1\"").arg(pieces.at(i)));
            return {0, 0, 0};
        }
        parts[static_cast<size_t>(i)] = value;
    }
    return parts;
}

// The first differing part decides, compared as a number: 1.10.0 against 1.9.9 gives 1 because 10
// > 9, where a text comparison would order them the other way.
int VersionChecker::compareParts(const std::array<int, 3>& current, const std::array<int, 3>& limit) {
    for (size_t i = 0; i < 3; ++i) {
        if (current[i] < limit[i]) return -1;
        if (current[i] > limit[i]) return 1;
    }
    return 0;
}

// The checks run from strictest to mildest and the first hit returns. With minimum 1.2.0, maximum
// 2.0.0 and latest 1.8.0, version 1.1.9 gives forceUpdate, 2.0.1 gives incompatible, 1.7.0 gives
// hasNewVersion and 1.8.0 gives compatible.
GrpcInitErrorType VersionChecker::checkCompatibility(const QString& currentVersion, const VersionInfo& info) {
    logDebug(QStringLiteral("current=%1 min=%2 max=%3 latest=%4 forced=[%5]")
                 .arg(currentVersion, info.minVersion, info.maxVersion, info.latestVersion,
                      info.forceUpdateVersions.join(QLatin1Char(','))));
    // Compared as whole text before any parsing, so an entry "1.2" does not hit version "1.2.0",
    // and a version that cannot be parsed can still be listed.
    if (info.forceUpdateVersions.contains(currentVersion)) {
        logDebug(QStringLiteral("current version is in the forced update list"));
        return GrpcInitErrorType::forceUpdate;
    }
    const std::array<int, 3> current = parseVersionParts(currentVersion);

    if (isSet(info.minVersion) && compareParts(current, parseVersionParts(info.minVersion)) < 0) {
        logDebug(QStringLiteral("current %1 is below the minimum %2").arg(partsText(current), info.minVersion));
        return GrpcInitErrorType::forceUpdate;
    }

    if (isSet(info.maxVersion)) {
        const std::array<int, 3> max = parseVersionParts(info.maxVersion);
        // A two-part maximum names one release line: "2.3" admits 2.3.0 and 2.3.9 but neither
        // 2.4.0 nor 2.2.9. A three-part one is an inclusive upper bound: "2.3.0" admits 2.2.9 and
        // 2.3.0 but not 2.3.1.
        const bool twoParts = info.maxVersion.split(QLatin1Char('.')).size() == 2;
        const bool within = twoParts ? (current[0] == max[0] && current[1] == max[1]) : compareParts(current, max) <= 0;
        if (!within) {
            logDebug(QStringLiteral("current %1 is outside the maximum %2").arg(partsText(current), info.maxVersion));
            return GrpcInitErrorType::incompatible;
        }
    }

    // Reached only once both limits are met, so the dismissible update offer cannot replace a
    // blocking verdict.
    if (isSet(info.latestVersion) && compareParts(current, parseVersionParts(info.latestVersion)) < 0) {
        logDebug(QStringLiteral("current %1 is older than the latest %2").arg(partsText(current), info.latestVersion));
        return GrpcInitErrorType::hasNewVersion;
    }
    logDebug(QStringLiteral("current version is compatible"));
    return GrpcInitErrorType::compatible;
}

QCoro::Task<VersionDialogResult> VersionChecker::showVersionDialog(VersionDialogPresenter* presenter,
                                                                   VersionDialogEnvironment env,
                                                                   SwitchManagerCallback onSwitchManager,
                                                                   GrpcInitErrorType result) {
    VersionDialogScene scene;
    VersionDialogResult answer;
    switch (result) {
        case GrpcInitErrorType::incompatible:
            scene = VersionDialogScene::incompatible;
            answer.proceed = false;
            break;
        case GrpcInitErrorType::forceUpdate:
            scene = VersionDialogScene::forceUpdate;
            answer.proceed = false;
            break;
        case GrpcInitErrorType::hasNewVersion:
            scene = VersionDialogScene::available;
            answer.proceed = true;
            break;
        // The remaining verdicts, compatible among them, show nothing and leave proceed at its
        // initial true.
        default:
            co_return answer;
    }
    // Shared ownership lets the presenter keep the actions after this coroutine has ended, as the
    // dialog outlasts it.
    auto actions = std::make_shared<VersionDialogActions>(scene, std::move(onSwitchManager), std::move(env));
    if (presenter) {
        presenter->present(actions);
    } else {
        logDebug(QStringLiteral("no version dialog presenter installed"));
    }
    co_return answer;
}

// QStringLiteral takes a string literal, so the build setting has to expand to a quoted one.
QString VersionChecker::builtInPortalHost() { return QStringLiteral(DORO_PORTAL_HOST); }

// A blank or unusable host gives an empty QUrl, which openVersionActionPage recognises with
// isValid() and does not open.
QUrl VersionChecker::portalHomeUrl(const QString& portalHost) {
    if (portalHost.trimmed().isEmpty()) return {};
    QUrl url(QStringLiteral("https://") + portalHost.trimmed() + QStringLiteral("/service/doro/portal/home"));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
    return url;
}

VersionDialogActions::VersionDialogActions(VersionDialogScene scene, SwitchManagerCallback onSwitchManager,
                                           VersionDialogEnvironment env)
    : scene_(scene), onSwitchManager_(std::move(onSwitchManager)), env_(std::move(env)) {}

QString VersionDialogActions::titleKey() const {
    return scene_ == VersionDialogScene::incompatible ? QStringLiteral("versionUpdateIncompatibleTitle")
                                                      : QStringLiteral("versionUpdateTitle");
}

QString VersionDialogActions::messageKey() const {
    switch (scene_) {
        case VersionDialogScene::forceUpdate:
            return QStringLiteral("versionUpdateForcedWebsite");
        case VersionDialogScene::incompatible:
            return QStringLiteral("versionUpdateIncompatibleMessage");
        case VersionDialogScene::available:
            break;
    }
    return QStringLiteral("versionUpdateAvailableWebsite");
}

// The label hangs on the same dismissible() test that handleCancel branches on; the two must
// change together or the button would do something other than it says.
QString VersionDialogActions::firstButtonKey() const {
    return dismissible() ? QStringLiteral("cancel") : QStringLiteral("switchManager");
}

// Only the optional update has an ignore time; closing a blocking scene records nothing.
void VersionDialogActions::onDismissed() {
    if (scene_ == VersionDialogScene::available && env_.session) env_.session->recordIgnoreTime();
}

QCoro::Task<> VersionDialogActions::handleCancel() {
    if (dismissible()) {
        // Recorded before closing, because env_ may be gone once close returns.
        if (env_.session) env_.session->recordIgnoreTime();
        if (dialog_ && dialog_->isOpen()) dialog_->close(false);
        co_return;
    }
    // Copies in the coroutine frame outlive this object: closing may release it, and both the
    // callback and the environment are still needed during the awaits below.
    const SwitchManagerCallback onSwitchManager = onSwitchManager_;
    const VersionDialogEnvironment env = env_;
    if (dialog_ && dialog_->isOpen()) dialog_->close(false);
    // A callback given by the opener replaces the built-in switch entirely; the two do not both
    // run.
    if (onSwitchManager) {
        co_await onSwitchManager();
    } else {
        co_await switchManager(env);
    }
}

void VersionDialogActions::openVersionActionPage() {
    const VersionDialogEnvironment env = env_;  // closing may release this object
    // Only the optional update closes here; a blocking dialog stays up while the browser opens.
    // The ignore time is recorded by hand because close(true) skips the dismiss handling.
    if (scene_ == VersionDialogScene::available && dialog_ && dialog_->isOpen()) {
        if (env.session) env.session->recordIgnoreTime();
        dialog_->close(true);
    }
    if (!env.browser) return;
    const QUrl url = VersionChecker::portalHomeUrl(env.browser->portalHost());
    if (url.isValid()) env.browser->openUrl(url);
}

// The environment is taken by value so that the frame holds its shared pointers; the raw pointers
// drawn from it stay valid across each co_await.
QCoro::Task<> VersionDialogActions::switchManager(VersionDialogEnvironment env) {
    VersionDialogNavigation* navigation = env.navigation.get();
    VersionDialogSession* session = env.session.get();
    // Both routes are read before goBack() below, which changes what the navigator reports.
    const QString route = navigation ? navigation->currentRoute() : QString();
    const QString previous = navigation ? navigation->previousRoute() : QString();
    const QString configManager = QStringLiteral("/config_manager");
    const bool managerPageInvolved = route == configManager || previous == configManager;

    if (navigation && navigation->canGoBack()) navigation->goBack();

    if (route == QLatin1String("/home")) {
        if (session) {
            // Both flags are set before the logout is awaited, so they are already in place while
            // it runs. This branch ends without wiping the store or pushing a page itself.
            session->setSkipNextCheck();
            session->setForceReconnectOnNextAction();
            co_await session->logoutVersionIncompatible();
        }
        co_return;
    }
    // With the manager page current or just beneath, going back was enough: the session is kept
    // and no second manager page is pushed.
    if (managerPageInvolved) co_return;

    if (session) {
        try {
            co_await session->shutdownManagerConnection();
        } catch (const std::exception& e) {
            // The session is wiped and the manager page opened all the same.
            logInferred(QStringLiteral("Manager connection shutdown failed before switching manager: ") +
                        QString::fromUtf8(e.what()));
        } catch (...) {
            logInferred(QStringLiteral("Manager connection shutdown failed before switching manager"));
        }
        co_await session->removeStoredSession();
    }
    // Pushed last, so the manager page opens after the stored session has been removed.
    if (navigation) navigation->pushRoute(configManager);
}
