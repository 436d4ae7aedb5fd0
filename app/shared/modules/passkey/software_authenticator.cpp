/*
 * Makes and manages credentials whose private keys are held in software. makeCredential runs the
 * whole chain: the user is verified, a key pair is generated, its public half goes through coseKey
 * into authenticatorData, sign covers that data plus the client data hash, and attestationObject
 * packs the result. The key is then written to the secure store under a random alias, and the
 * database row that names this alias follows. Lookups and renames go straight to the credential
 * store, while remove also drops the stored key.
 */
#include "shared/modules/passkey/software_authenticator.h"

#include "shared/common/storage/secure_store.h"
#include "shared/modules/passkey/credential_store.h"
#include "shared/modules/passkey/passkey_errors.h"
#include "shared/modules/passkey/user_verifier.h"

#include <QCryptographicHash>

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <exception>
#include <memory>

namespace doro {

namespace {

constexpr int kCredentialIdLength = 32;
constexpr int kAliasIdLength = 16;
// User present, user verified, attested credential data.
constexpr unsigned char kFlags = 0x01 | 0x04 | 0x40;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct CborItemFree {
    void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using CborItemPtr = std::unique_ptr<cbor_item_t, CborItemFree>;

QByteArray randomBytes(int n) {
    QByteArray out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw CredentialCreationError(QStringLiteral("no random bytes"));
    return out;
}

QByteArray serialize(const cbor_item_t* item) {
    unsigned char* buffer = nullptr;
    size_t size = 0;
    const size_t length = cbor_serialize_alloc(item, &buffer, &size);
    // Copied and freed before the length check, so a throw does not leave the buffer behind; a
    // length of zero is how cbor_serialize_alloc reports failure.
    QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
    std::free(buffer);
    if (length == 0) throw CredentialCreationError(QStringLiteral("CBOR encoding failed"));
    return out;
}

// Hands key and value over to the map: cbor_move gives up the caller's reference without freeing,
// and cbor_map_add takes its own. Pass freshly built items and do not release them afterwards,
// since they are freed together with the map.
void add(cbor_item_t* map, cbor_item_t* key, cbor_item_t* value) {
    if (!cbor_map_add(map, cbor_pair{cbor_move(key), cbor_move(value)}))
        throw CredentialCreationError(QStringLiteral("CBOR encoding failed"));
}

cbor_item_t* bytes(const QByteArray& b) {
    return cbor_build_bytestring(reinterpret_cast<cbor_data>(b.constData()), static_cast<size_t>(b.size()));
}

// The COSE form {1: 2 (EC2), 3: -7 (ES256), -1: 1 (P-256), -2: x, -3: y} of `point` (0x04 x y).
QByteArray coseKey(const QByteArray& point) {
    CborItemPtr map(cbor_new_definite_map(5));
    add(map.get(), cbor_build_uint8(1), cbor_build_uint8(2));
    // CBOR stores a negative number as -1 - n, so the argument 6 encodes -7; below, 0, 1 and 2
    // encode the labels -1, -2 and -3.
    add(map.get(), cbor_build_uint8(3), cbor_build_negint8(6));
    add(map.get(), cbor_build_negint8(0), cbor_build_uint8(1));
    add(map.get(), cbor_build_negint8(1), bytes(point.mid(1, 32)));
    add(map.get(), cbor_build_negint8(2), bytes(point.mid(33, 32)));
    return serialize(map.get());
}

QByteArray attestationObject(const QByteArray& authData, const QByteArray& signature) {
    CborItemPtr statement(cbor_new_definite_map(2));
    add(statement.get(), cbor_build_string("alg"), cbor_build_negint8(6));
    add(statement.get(), cbor_build_string("sig"), bytes(signature));
    CborItemPtr map(cbor_new_definite_map(3));
    add(map.get(), cbor_build_string("fmt"), cbor_build_string("packed"));
    // Ownership leaves the smart pointer before add gives the reference to the outer map; keeping
    // it in both would free the statement twice.
    cbor_item_t* st = statement.release();
    add(map.get(), cbor_build_string("attStmt"), st);
    add(map.get(), cbor_build_string("authData"), bytes(authData));
    return serialize(map.get());
}

struct KeyPair {
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    QByteArray publicPoint;
    QByteArray pkcs8;
};

KeyPair generateKey() {
    KeyPair pair;
    pair.key.reset(EVP_EC_gen("P-256"));
    if (!pair.key) throw CredentialCreationError(QStringLiteral("key generation failed"));
    unsigned char point[65];
    size_t length = 0;
    // coseKey cuts the point at fixed offsets, so anything but the uncompressed form of 1 + 32 +
    // 32 = 65 bytes is refused here.
    if (EVP_PKEY_get_octet_string_param(pair.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length != sizeof point || point[0] != 0x04)
        throw CredentialCreationError(QStringLiteral("public key unavailable"));
    pair.publicPoint = QByteArray(reinterpret_cast<const char*>(point), 65);
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(EVP_PKEY2PKCS8(pair.key.get()));
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS8_PRIV_KEY_INFO allocates the buffer itself; it holds the plain
    // private key, hence the clearing free after the copy.
    const int derLength = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &der) : -1;
    if (derLength <= 0) throw CredentialCreationError(QStringLiteral("private key encoding failed"));
    pair.pkcs8 = QByteArray(reinterpret_cast<const char*>(der), derLength);
    OPENSSL_clear_free(der, static_cast<size_t>(derLength));
    return pair;
}

QByteArray sign(EVP_PKEY* key, const QByteArray& data) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, in, static_cast<size_t>(data.size())) != 1)
        throw CredentialCreationError(QStringLiteral("signing failed"));
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    // The first call, without a buffer, gave an upper bound. A DER signature varies in length, for
    // P-256 up to 72 bytes, so the second call sets the real length and the array is cut to it.
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in,
                       static_cast<size_t>(data.size())) != 1)
        throw CredentialCreationError(QStringLiteral("signing failed"));
    signature.truncate(static_cast<qsizetype>(length));
    return signature;
}

// Lays out the bytes in the order WebAuthn fixes: hash at 0, flags at 32, counter at 33, AAGUID at
// 37, id length at 53, id at 55, then the COSE key. With a 32-byte id the length bytes are 0x00
// 0x20, high byte first, and the key starts at 87.
QByteArray authenticatorData(const QString& rpId, const QByteArray& credentialId, const QByteArray& cose) {
    QByteArray data = QCryptographicHash::hash(rpId.toUtf8(), QCryptographicHash::Sha256);
    data.append(static_cast<char>(kFlags));
    data.append(QByteArray(4, '\0'));   // signature counter
    data.append(QByteArray(16, '\0'));  // AAGUID: none for a self attestation
    data.append(static_cast<char>((credentialId.size() >> 8) & 0xff));
    data.append(static_cast<char>(credentialId.size() & 0xff));
    data.append(credentialId);
    data.append(cose);
    return data;
}

}  // namespace

SoftwareAuthenticator::SoftwareAuthenticator(CredentialStore& store, SecureStore* secure, UserVerifier* verifier)
    : store_(store), secure_(secure), verifier_(verifier) {}

QCoro::Task<QList<LocalCredential>> SoftwareAuthenticator::credentials(QString rpId) {
    co_return co_await store_.listByRpId(std::move(rpId));
}

QCoro::Task<std::optional<LocalCredential>> SoftwareAuthenticator::findByKeyId(QByteArray keyId) {
    co_return co_await store_.findByKeyId(std::move(keyId));
}

QCoro::Task<> SoftwareAuthenticator::rename(LocalCredential credential, QString username) {
    if (!credential.rowId) co_return;
    co_await store_.updateUsername(*credential.rowId, std::move(username));
}

QCoro::Task<> SoftwareAuthenticator::remove(LocalCredential credential) {
    if (!credential.rowId) co_return;
    // The row goes first: if deleting it throws, the key is still there for the row that remains.
    co_await store_.deleteByRowId(*credential.rowId);
    if (secure_ && !credential.keyPairAlias.isEmpty()) co_await secure_->remove(credential.keyPairAlias);
}

QCoro::Task<bool> SoftwareAuthenticator::canVerifyUser() {
    if (!verifier_) co_return false;
    co_return co_await verifier_->canVerify();
}

QCoro::Task<MadeCredential> SoftwareAuthenticator::makeCredential(PreparedCreation prepared, QString reason,
                                                                  QString title) {
    if (!verifier_) throw PasskeyPlatformError(QStringLiteral("NotAvailable"), QStringLiteral("no user verification"));
    if (!secure_) throw CredentialCreationError(QStringLiteral("no secure store"));
    const UserVerifier::Outcome outcome = co_await verifier_->verify(std::move(reason), std::move(title));
    if (outcome == UserVerifier::Outcome::cancelled)
        throw PasskeyPlatformError(QStringLiteral("UserCancelled"), QStringLiteral("user verification cancelled"));
    if (outcome != UserVerifier::Outcome::verified)
        throw PasskeyPlatformError(QStringLiteral("NotAvailable"), QStringLiteral("user verification unavailable"));

    const MakeCredentialOptions& o = prepared.options;
    KeyPair pair = generateKey();
    MadeCredential made;
    made.credentialId = randomBytes(kCredentialIdLength);
    made.authenticatorData = authenticatorData(o.rpId, made.credentialId, coseKey(pair.publicPoint));
    const QByteArray clientDataHash = QCryptographicHash::hash(prepared.clientDataJson, QCryptographicHash::Sha256);
    // The new key signs its own authenticator data followed by the client data hash, in this
    // order; a verifier rebuilds the same bytes, so the client data must reach it unchanged.
    made.attestationObject =
        attestationObject(made.authenticatorData, sign(pair.key.get(), made.authenticatorData + clientDataHash));

    LocalCredential row;
    row.rpId = o.rpId;
    row.username = o.userName;
    // 16 random bytes give 32 hex digits after the prefix. The alias is the link between row and
    // key, and remove uses it to find the key again.
    row.keyPairAlias =
        QString::fromLatin1(kKeyPairAliasPrefix) + QString::fromLatin1(randomBytes(kAliasIdLength).toHex());
    row.keyId = made.credentialId;
    row.userHandle = o.userId;
    row.authenticationRequired = true;
    row.strongboxRequired = false;
    row.keyUseCounter = 1;

    // The key is stored before the row, so no row is written for a key that the store refused.
    auto writing = secure_->write(row.keyPairAlias, QString::fromLatin1(pair.pkcs8.toBase64()));
    const SecureStore::Result written = co_await std::move(writing);
    pair.pkcs8.fill('\0');
    if (written.status != SecureStore::Status::ok)
        throw CredentialCreationError(QStringLiteral("secure store unavailable: ") + written.error);
    std::exception_ptr failed;
    try {
        co_await store_.insert(row);
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept and the key is
        // removed after the handler has ended.
        failed = std::current_exception();
    }
    if (failed) {
        // The key must not outlive a row that was never written.
        co_await secure_->remove(row.keyPairAlias);
        std::rethrow_exception(failed);
    }
    co_return made;
}

}  // namespace doro
