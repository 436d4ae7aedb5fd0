/*
 * Runs passkey registration against the manager and answers questions about the credentials stored
 * on this computer. startRegister wraps registerOnce, which fetches a challenge, notes the rows
 * that already exist, lets the authenticator make a credential and sends the result for binding.
 * The relying party id and the set of earlier row ids are shared between the two through
 * references, so that cleanUp can tell the new row from the old ones on failure. The by-id methods
 * decode the text id, look the row up and act on it, turning exceptions into log lines.
 */
#include "shared/modules/passkey/web_authn_util.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/models/user_model.h"
#include "shared/modules/passkey/passkey_errors.h"
#include "shared/modules/passkey/rp_id.h"
#include "shared/modules/passkey/software_authenticator.h"
#include "shared/net/net_services.h"
#include "shared/net/services/user_service.h"
#include "shared/net/services/web_authn_util.h"

#include "kit/log.h"
#include "kit/translations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <exception>

namespace doro {

namespace {

const QString kWebAuthnUtilTag = QStringLiteral("WebAuthnUtil");

void debug(const QString& line) { kit::log(kit::LogLevel::Debug, kWebAuthnUtilTag, line); }

QString removeBlanks(QString s) { return s.remove(QLatin1Char(' ')); }

// A 32-byte credential id gives 43 characters without padding and 44 with it; registerOnce sends
// the first form as id and the second as rawId.
QString b64url(const QByteArray& b, bool padded) {
    return QString::fromLatin1(b.toBase64(padded ? QByteArray::Base64UrlEncoding
                                                 : QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// JSON text of `s` (quoted and escaped).
QString jsonText(const QString& s) {
    // A JSON document holds an array or object, so the string travels in a one-element array whose
    // brackets are cut off: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Takes the standard alphabet, so a url-safe "-" or "_" fails. Invalid and empty input both give
// nullopt.
std::optional<QByteArray> decodeBase64(const QString& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

QString what(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

WebAuthnUtil::WebAuthnUtil(UserModel& model, SoftwareAuthenticator& authenticator, DoroManager* manager,
                           net::ErrorToast* toast)
    : model_(model), authenticator_(authenticator), manager_(manager), toast_(toast) {}

QString WebAuthnUtil::domain() const { return net::WebAuthnUtil::domain(manager_ ? manager_->address() : QString()); }

void WebAuthnUtil::errorToast(const QString& key) {
    if (toast_) toast_->show(kit::tr(key));
    else debug(QStringLiteral("no error toast for ") + key);
}

QCoro::Task<bool> WebAuthnUtil::startRegister(net::UserService& service) {
    std::optional<QString> rpId;
    QSet<qint64> preexisting;
    // The handlers just record what went wrong, because co_await is not allowed inside a catch
    // handler; cleaning up and showing the toast follow after the try block.
    enum class Failure { none, creation, platform, other } failure = Failure::none;
    QString platformCode;
    QString message;
    bool ok = false;
    try {
        ok = co_await registerOnce(service, rpId, preexisting);
    } catch (const CredentialCreationError& e) {
        failure = Failure::creation;
        message = QString::fromUtf8(e.what());
    } catch (const PasskeyPlatformError& e) {
        failure = Failure::platform;
        platformCode = e.code();
        message = QString::fromUtf8(e.what());
    } catch (...) {
        failure = Failure::other;
        message = what(std::current_exception());
    }
    switch (failure) {
        case Failure::none:
            // registerOnce cleaned up after a refused binding itself.
            co_return ok;
        case Failure::creation:
            debug(QStringLiteral("CredentialCreationException ") + message);
            break;
        case Failure::platform:
            debug(QStringLiteral("PlatformException %1: %2").arg(platformCode, message));
            break;
        case Failure::other:
            debug(QStringLiteral("startRegister 异常: ") + message);
            break;
    }
    // rpId is set once the earlier rows have been read. Without that list cleanUp would take every
    // stored row for new, so a failure before that point removes nothing.
    if (rpId) co_await cleanUp(*rpId, preexisting);
    // Creation failures, UserCancelled and UserFallback end with the log line alone; the others
    // also get a toast.
    if (failure == Failure::other || (failure == Failure::platform && platformCode != QLatin1String("UserCancelled") &&
                                      platformCode != QLatin1String("UserFallback"))) {
        // A platform that cannot verify the user says so in its own words.
        errorToast(platformCode == QLatin1String("NotAvailable") ? QStringLiteral("verificationNotAvailableHint")
                                                                 : QStringLiteral("passkeyOperationFailed"));
    }
    co_return false;
}

// Returns false for outcomes it has dealt with itself and throws for the rest, which startRegister
// turns into cleanup and messages. rpIdOut and preexisting are filled midway and keep their values
// for the caller after a throw.
QCoro::Task<bool> WebAuthnUtil::registerOnce(net::UserService& service, std::optional<QString>& rpIdOut,
                                             QSet<qint64>& preexisting) {
    const QString domainId = domain();
    const auto challenge = co_await service.authGetPasskeyBindChallenge(domainId);
    if (!challenge.isSuccess || !challenge.data || challenge.data->data.isEmpty()) {
        debug(QStringLiteral("获取绑定挑战失败或 data 为空"));
        co_return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(challenge.data->data.toUtf8(), &parseError);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("publicKey")).isObject())
        throw std::runtime_error("challenge data is not creation options");
    QJsonObject publicKey = doc.object().value(QStringLiteral("publicKey")).toObject();

    QJsonObject rp = publicKey.value(QStringLiteral("rp")).toObject();
    const bool hasRpId = publicKey.value(QStringLiteral("rp")).isObject() && rp.contains(QStringLiteral("id"));
    // An id that is present but no string becomes empty here and is refused by isAcceptableRpId; a
    // missing id falls back to the manager's domain.
    const QString rpId = hasRpId ? rp.value(QStringLiteral("id")).toString() : domainId;
    debug(QStringLiteral("startRegister rpId: ") + rpId);
    if (!isAcceptableRpId(rpId, domainId)) throw std::runtime_error("relying party id does not belong to the manager");

    // These rows must survive a failed attempt, so the snapshot has to be taken before
    // makeCredential inserts its own.
    const QList<LocalCredential> existing = co_await authenticator_.credentials(rpId);
    rpIdOut = rpId;
    for (const LocalCredential& c : existing)
        if (c.rowId) preexisting.insert(*c.rowId);

    // Looks for a passkey of the account that this computer already holds; if there is one, a
    // second is not made. The row must be in the snapshot too, so a credential of another relying
    // party id does not count.
    for (const auto& passkey : model_.passkeys.value()) {
        const QString credentialId = passkey.credentialId;
        if (credentialId.isEmpty()) continue;
        std::optional<LocalCredential> local;
        const auto keyId = decodeBase64(credentialId);
        bool lookedUp = false;
        if (keyId) {
            try {
                local = co_await authenticator_.findByKeyId(*keyId);
                // Stays false for an undecodable id and for a failed lookup alike, so one bad
                // entry is logged and passed over instead of ending the registration.
                lookedUp = true;
            } catch (...) {}
        }
        if (!lookedUp) {
            debug(QStringLiteral("credentialId base64 decode failed: ") + credentialId);
            continue;
        }
        if (!local || !local->rowId || !preexisting.contains(*local->rowId)) continue;
        debug(QStringLiteral("本地已存在相同凭证，跳过绑定"));
        errorToast(QStringLiteral("passkeyAlreadyBindHint"));
        co_return false;
    }

    // rp is an empty object when the challenge has none, so after this step the options carry the
    // id that was checked above.
    if (publicKey.value(QStringLiteral("rp")).isObject()) {
        if (rp.value(QStringLiteral("name")).isString())
            rp.insert(QStringLiteral("name"), removeBlanks(rp.value(QStringLiteral("name")).toString()));
        rp.insert(QStringLiteral("id"), rpId);
    } else {
        rp.insert(QStringLiteral("id"), rpId);
    }
    publicKey.insert(QStringLiteral("rp"), rp);
    if (publicKey.value(QStringLiteral("user")).isObject()) {
        QJsonObject user = publicKey.value(QStringLiteral("user")).toObject();
        // The user's own display name replaces what the challenge gave: "Ann Lee" becomes name
        // "AnnLee" and displayName "Ann Lee". Without one the challenge's name is kept, less its
        // blanks.
        const QString displayName = model_.displayName.value().trimmed();
        if (!displayName.isEmpty()) {
            user.insert(QStringLiteral("name"), removeBlanks(displayName));
            user.insert(QStringLiteral("displayName"), displayName);
        } else if (user.value(QStringLiteral("name")).isString()) {
            user.insert(QStringLiteral("name"), removeBlanks(user.value(QStringLiteral("name")).toString()));
        }
        publicKey.insert(QStringLiteral("user"), user);
    }
    const QJsonObject creation{{QStringLiteral("publicKey"), publicKey}};

    if (!co_await authenticator_.canVerifyUser()) {
        errorToast(QStringLiteral("verificationNotAvailableHint"));
        co_return false;
    }
    // The clientDataJson in prepared is hashed into the signature by makeCredential and sent
    // below; both must be the same bytes, so do not build it a second time.
    const PreparedCreation prepared = prepareCreation(creation, QStringLiteral("https://") + rpId);
    auto making = authenticator_.makeCredential(prepared, kit::tr(QStringLiteral("passkeyAuthToBindTitle")),
                                                kit::tr(QStringLiteral("passkeyAuthRequiredTitle")));
    const MadeCredential made = co_await std::move(making);
    const ParsedPublicKey parsed = parseAuthData(made.authenticatorData);
    if (!parsed.publicKey) throw std::runtime_error("public key could not be built");

    // The values go in through a single arg call, which fills the places in one pass, so a percent
    // sign in a value would not be taken for a place. jsonText supplies the quotes.
    const QString json =
        QStringLiteral(
            "{\"id\":%1,\"rawId\":%2,\"type\":\"public-key\",\"response\":{\"clientDataJSON\":%3,"
            "\"attestationObject\":%4,\"publicKey\":%5,\"publicKeyAlgorithm\":%6},"
            "\"authenticatorAttachment\":\"platform\",\"clientExtensionResults\":{}}")
            .arg(jsonText(b64url(made.credentialId, false)), jsonText(b64url(made.credentialId, true)),
                 jsonText(b64url(prepared.clientDataJson, true)), jsonText(b64url(made.attestationObject, true)),
                 jsonText(b64url(*parsed.publicKey, true)), QString::number(parsed.publicKeyAlgorithm));
    auto binding = service.authBindPasskey(json, domainId, challenge.data->sessionId);
    const bool bound = co_await std::move(binding);
    // A refusal is a normal return, not an exception, so startRegister does not clean up for it
    // and it has to happen here.
    if (!bound) co_await cleanUp(rpId, preexisting);
    co_return bound;
}

// Removes the rows of rpId whose ids are not in preexisting: with {3, 5} before and {3, 5, 8} now,
// row 8 and its key go. A failure ends the loop and is logged, so the caller's own result stands.
QCoro::Task<> WebAuthnUtil::cleanUp(QString rpId, QSet<qint64> preexisting) {
    QString failure;
    try {
        const QList<LocalCredential> now = co_await authenticator_.credentials(rpId);
        for (const LocalCredential& c : now)
            if (c.rowId && !preexisting.contains(*c.rowId)) co_await authenticator_.remove(c);
    } catch (...) {
        failure = what(std::current_exception());
    }
    if (!failure.isEmpty()) debug(QStringLiteral("cleanup created passkey credential failed: ") + failure);
}

QCoro::Task<QList<LocalCredential>> WebAuthnUtil::getLocalCredentials(QString rpId) {
    co_return co_await authenticator_.credentials(std::move(rpId));
}

QCoro::Task<std::optional<QSet<QString>>> WebAuthnUtil::getMatchingLocalCredentialIds(QStringList credentialIds,
                                                                                      QString rpId) {
    QSet<QString> wanted;
    for (const QString& id : credentialIds)
        if (!id.isEmpty()) wanted.insert(id);
    // An empty set means that nothing matches, while nullopt means that the store could not be
    // read; callers must keep the two apart.
    if (rpId.isEmpty() || wanted.isEmpty()) co_return QSet<QString>();
    QString failure;
    QSet<QString> matched;
    try {
        auto reading = authenticator_.credentials(rpId);
        const QList<LocalCredential> local = co_await std::move(reading);
        for (const LocalCredential& c : local)
            if (wanted.contains(c.credentialIdText())) matched.insert(c.credentialIdText());
    } catch (...) {
        failure = what(std::current_exception());
    }
    if (!failure.isEmpty()) {
        debug(QStringLiteral("getMatchingLocalCredentialIds failed: ") + failure);
        co_return std::nullopt;
    }
    co_return matched;
}

QCoro::Task<> WebAuthnUtil::deleteCredentialById(QString credentialId) {
    if (credentialId.isEmpty()) co_return;
    QString failure;
    try {
        const auto keyId = decodeBase64(credentialId);
        if (!keyId) throw std::runtime_error("credential id is not base64");
        const auto local = co_await authenticator_.findByKeyId(*keyId);
        if (local && local->rowId) co_await authenticator_.remove(*local);
    } catch (...) {
        failure = what(std::current_exception());
    }
    if (!failure.isEmpty()) debug(QStringLiteral("deleteCredentialById failed: ") + failure);
}

QCoro::Task<> WebAuthnUtil::updateUsernameByCredentialId(QString credentialId, QString name) {
    name = name.trimmed();
    if (credentialId.isEmpty() || name.isEmpty()) co_return;
    QString failure;
    try {
        const auto keyId = decodeBase64(credentialId);
        if (!keyId) throw std::runtime_error("credential id is not base64");
        const auto local = co_await authenticator_.findByKeyId(*keyId);
        if (local && local->rowId) co_await authenticator_.rename(*local, name);
    } catch (...) {
        failure = what(std::current_exception());
    }
    if (!failure.isEmpty()) debug(QStringLiteral("updateUsernameByCredentialId failed: ") + failure);
}

std::optional<QString> WebAuthnUtil::accountIdFromCredential(const LocalCredential& credential) {
    if (credential.userHandle.isEmpty()) {
        debug(QStringLiteral("decode passkey accountId failed: no user handle"));
        return std::nullopt;
    }
    // Conversion happens when the result is assigned to the QString, so hasError means something
    // only after that. Stateless makes a sequence cut off at the end count as an error instead of
    // waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(credential.userHandle);
    if (utf8.hasError()) {
        debug(QStringLiteral("decode passkey accountId failed: not UTF-8"));
        return std::nullopt;
    }
    const QString id = decoded.trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<std::optional<QString>> WebAuthnUtil::loginIn(bool strictAccountMatch) {
    (void)strictAccountMatch;
    debug(QStringLiteral("Passkey login is disabled"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QSet<QString>>> WebAuthnUtil::matchingLocalCredentialIds(QStringList credentialIds,
                                                                                   QString rpId) {
    co_return co_await getMatchingLocalCredentialIds(std::move(credentialIds), std::move(rpId));
}

QCoro::Task<> WebAuthnUtil::updateMyUsername(QString name) {
    name = name.trimmed();
    if (name.isEmpty() || model_.passkeys.value().isEmpty()) co_return;
    QSet<QString> seen;
    // A copy, because the model's list may change while an update is awaited. A repeated id is
    // handled once, and a failed update is logged inside the call, so the others still run.
    const auto passkeys = model_.passkeys.value();
    for (const auto& p : passkeys) {
        const QString id = p.credentialId;
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        co_await updateUsernameByCredentialId(id, name);
    }
}

}  // namespace doro
