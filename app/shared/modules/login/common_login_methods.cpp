/*
 * Turns the configured credential methods into the state the login screen runs on: a list of
 * on/off flags, the tabs derived from it, the first tab's default mode and the text of the mode
 * switch. Missing or empty configuration falls back to a built-in set. The order matters: the
 * flags are stored first, rebuildTabs reads them, setDefaultLoginType reads the tabs, and
 * updateRightPanelText reads all of these. The flags and tabs live in the shared Config instance,
 * while tab index and mode belong to the controller.
 */
#include "shared/modules/login/common_login_controller.h"

#include "shared/models/manager_config.h"

#include "kit/log.h"

#include <QStringList>

namespace doro {

namespace {

const QString kCommonLoginMethodsTag = QStringLiteral("CommonLoginController");

// The map key of each credential method, in method-number order (1 to 9).
const QList<QPair<CredentialMethod, QString>>& methodKeys() {
    static const QList<QPair<CredentialMethod, QString>> keys{
        {CredentialMethod::usernamePassword, QStringLiteral("usernameAndPassword")},
        {CredentialMethod::phonePassword, QStringLiteral("phoneAndPassword")},
        {CredentialMethod::emailPassword, QStringLiteral("emailAndPassword")},
        {CredentialMethod::phoneCode, QStringLiteral("phoneCode")},
        {CredentialMethod::emailCode, QStringLiteral("emailCode")},
        {CredentialMethod::wechat, QStringLiteral("wechat")},
        {CredentialMethod::apple, QStringLiteral("apple")},
        {CredentialMethod::google, QStringLiteral("google")},
        {CredentialMethod::passkey, QStringLiteral("passkey")},
    };
    return keys;
}

const QString kSelfRegistration = QStringLiteral("selfRegistration");

QString describe(const QList<QPair<QString, bool>>& map) {
    QStringList parts;
    for (const auto& [key, on] : map)
        parts << key + QStringLiteral(": ") + (on ? QStringLiteral("true") : QStringLiteral("false"));
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace

// A linear search returns the stored flag of the first matching key. whenMissing applies only when
// the key is absent, so a stored false is returned as false even if the caller passes true.
bool CommonLoginController::methodOn(const QString& key, bool whenMissing) const {
    for (const auto& [name, on] : Config::instance().newLoginMethodResp()) {
        if (name == key) return on;
    }
    return whenMissing;
}

QString CommonLoginController::currentTabKey() const {
    const QList<QString>& tabs = Config::instance().newLoginTabsText();
    const int index = tabIndex();
    // An empty tab list or an index left over from a longer list yields "username" instead of
    // reading out of bounds.
    if (index < 0 || index >= tabs.size()) return QStringLiteral("username");
    return tabs.at(index);
}

void CommonLoginController::applyLoginMethods(bool rebuild) {
    const auto& methods = services_.config->loginMethods();
    if (!methods) {
        applyAllLoginMethods(rebuild);
        return;
    }
    applyMethods(*methods, rebuild);
}

void CommonLoginController::applyMethods(const LoginMethods& methods, bool rebuild) {
    // An empty set is treated like no configuration, since it would otherwise switch off every
    // method and leave no tab.
    if (methods.methods.isEmpty()) {
        kit::logInfo(kCommonLoginMethodsTag, QStringLiteral("empty methods, fallback to all login methods"));
        applyAllLoginMethods(rebuild);
        return;
    }
    QList<QPair<QString, bool>> map;
    for (const auto& [method, key] : methodKeys()) {
        const bool on = methods.methods.contains(method);
        map.append({key, on});
    }
    map.append({kSelfRegistration, methods.selfRegistration});
    Config::instance().newLoginMethodResp = map;
    kit::logInfo(kCommonLoginMethodsTag, QStringLiteral("applied ") + describe(map));
    selfRegistration = methods.selfRegistration;
    emitUiAction(UiActionType::commonSetState);
    // Without rebuild the tabs, the selected index and the login mode stay as they are; only the
    // flags and selfRegistration change.
    if (rebuild) {
        rebuildTabs();
        setDefaultLoginType();
    }
}

void CommonLoginController::applyAllLoginMethods(bool rebuild) {
    QList<QPair<QString, bool>> map;
    // Everything but wechat is switched on. With rebuild this gives the tabs email, phone,
    // username; index 0 is email, emailCode makes it a code login, and the switch text becomes
    // "passwordLogin".
    for (const auto& [method, key] : methodKeys()) map.append({key, method != CredentialMethod::wechat});
    map.append({kSelfRegistration, false});
    Config::instance().newLoginMethodResp = map;
    selfRegistration = false;
    if (rebuild) {
        rebuildTabs();
        setDefaultLoginType();
    }
    updateRightPanelText();
}

void CommonLoginController::_applyCachedLoginMethods() {
    // The cache must be loaded before loginMethods is read, otherwise the fallback set would be
    // applied.
    services_.config->hydrateLoginMethodsFromCache();
    const auto& methods = services_.config->loginMethods();
    if (!methods) applyAllLoginMethods(true);
    else applyMethods(*methods, true);
}

void CommonLoginController::_clearAppliedLoginMethods() {
    services_.config->clearLoginMethods();
    applyAllLoginMethods(true);
}

void CommonLoginController::rebuildTabs() {
    // The order of these tests is the tab order, and the first tab becomes the default. One
    // enabled mode, code or password, is enough for the email or phone tab.
    QList<QString> tabs;
    if (methodOn(QStringLiteral("emailCode")) || methodOn(QStringLiteral("emailAndPassword")))
        tabs << QStringLiteral("email");
    if (methodOn(QStringLiteral("phoneCode")) || methodOn(QStringLiteral("phoneAndPassword")))
        tabs << QStringLiteral("phone");
    if (methodOn(QStringLiteral("usernameAndPassword"))) tabs << QStringLiteral("username");
    // An unchanged list is left alone, so no update runs for identical tabs.
    if (tabs != Config::instance().newLoginTabsText())
        Config::instance().newLoginTabsText.update([&](QList<QString>& list) { list = tabs; });
}

void CommonLoginController::setDefaultLoginType() {
    tabIndex = 0;
    const QList<QString>& tabs = Config::instance().newLoginTabsText();
    if (tabs.isEmpty()) return;
    const QString first = tabs.first();
    // A missing code flag counts as on here, so the default leans to code login.
    if (first == QLatin1String("phone")) isCodeLogin = methodOn(QStringLiteral("phoneCode"), true);
    else if (first == QLatin1String("email")) isCodeLogin = methodOn(QStringLiteral("emailCode"), true);
    else if (first == QLatin1String("username")) isCodeLogin = false;
    updateRightPanelText();
}

void CommonLoginController::updateRightPanelText() {
    const int count = Config::instance().newLoginTabsText().size();
    bool bothWays = false;
    if (tabIndex() >= 0 && tabIndex() < count) {
        const QString tab = currentTabKey();
        if (tab == QLatin1String("phone"))
            bothWays = methodOn(QStringLiteral("phoneCode")) && methodOn(QStringLiteral("phoneAndPassword"));
        else if (tab == QLatin1String("email"))
            bothWays = methodOn(QStringLiteral("emailCode")) && methodOn(QStringLiteral("emailAndPassword"));
    }
    // The text names the mode a tap leads to, not the current one. It is empty when the tab has a
    // single mode or the index is out of range.
    if (!bothWays) rightPanelText = QString();
    else rightPanelText = isCodeLogin() ? QStringLiteral("passwordLogin") : QStringLiteral("codeLogin");
}

}  // namespace doro
