/*
 * Builds the options a client needs to create a passkey and later checks the registration it sends
 * back. The caller makes a challenge, puts it in the options and must hand the same string and
 * rpId to the check, since nothing is stored here between the calls. The check runs from the
 * outside in: JSON, client data, CBOR attestation, authenticator data, public key, and last the
 * signature. It stops at the first mismatch and returns a short reason. The helpers turn absent or
 * mistyped CBOR items into null or nullopt, so one comparison covers both missing and wrong
 * values.
 */
#include "passkey_flows.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace fake {

namespace {

using Bytes = std::vector<unsigned char>;

std::string base64(const Bytes& in, bool url) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. The returned length leaves the NUL out, so the resize drops it: 32 bytes need 45
    // here and give 44 characters.
    std::string out((in.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    if (!url) return out;
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Decodes base64url with or without padding. The standard alphabet's '+' and '/' are refused
// before the mapping could hide them.
std::optional<Bytes> fromBase64Url(std::string text) {
    for (char& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (c == '+' || c == '/') return std::nullopt;
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    // Remembers the length without padding, because EVP_DecodeBlock counts padding as zero bytes.
    // With 43 characters, one '=' is added, 33 bytes are decoded, and 43 * 3 / 4 = 32 are kept.
    const size_t data = text.size();
    while (text.size() % 4) text += '=';
    Bytes out(text.size() / 4 * 3 + 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    out.resize(data * 3 / 4);
    return out;
}

Bytes sha256(const unsigned char* data, size_t size) {
    Bytes out(SHA256_DIGEST_LENGTH);
    SHA256(data, size, out.data());
    return out;
}

// Drops the reference that cbor_load returned, which frees the whole tree. Pointers from
// textMember and intMember point into that tree, so they are valid only while its CborPtr lives.
struct CborFree {
    void operator()(cbor_item_t* i) const { cbor_decref(&i); }
};
using CborPtr = std::unique_ptr<cbor_item_t, CborFree>;

const cbor_item_t* textMember(const cbor_item_t* map, const std::string& name) {
    for (size_t i = 0; i < cbor_map_size(map); ++i) {
        const cbor_pair& p = cbor_map_handle(map)[i];
        if (cbor_isa_string(p.key) && cbor_string_is_definite(p.key) &&
            std::string(reinterpret_cast<const char*>(cbor_string_handle(p.key)), cbor_string_length(p.key)) == name)
            return p.value;
    }
    return nullptr;
}

// CBOR stores a negative integer as n, meaning -1 - n, so a stored 6 reads as -7.
std::optional<int64_t> integer(const cbor_item_t* i) {
    if (!i) return std::nullopt;
    if (cbor_isa_uint(i)) return static_cast<int64_t>(cbor_get_int(i));
    if (cbor_isa_negint(i)) return -1 - static_cast<int64_t>(cbor_get_int(i));
    return std::nullopt;
}

// Like textMember, but for the integer labels of a COSE key; the first match wins.
const cbor_item_t* intMember(const cbor_item_t* map, int64_t label) {
    for (size_t i = 0; i < cbor_map_size(map); ++i) {
        const cbor_pair& p = cbor_map_handle(map)[i];
        if (integer(p.key) == label) return p.value;
    }
    return nullptr;
}

std::optional<Bytes> bytes(const cbor_item_t* i) {
    if (!i || !cbor_isa_bytestring(i) || !cbor_bytestring_is_definite(i)) return std::nullopt;
    return Bytes(cbor_bytestring_handle(i), cbor_bytestring_handle(i) + cbor_bytestring_length(i));
}

// Checks a DER-encoded ECDSA signature over the unhashed message; EVP_DigestVerify does the
// SHA-256 itself.
bool verifyEs256(const Bytes& x, const Bytes& y, const Bytes& message, const Bytes& signature) {
    // 0x04 marks an uncompressed point, followed by x and y. With 32-byte coordinates that makes
    // 65 bytes.
    Bytes point{0x04};
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    bool ok = fromData && EVP_PKEY_fromdata_init(fromData) == 1 &&
              EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The && chain skips verification when the key could not be built, while the frees below still
    // run and accept null pointers.
    ok = ok && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return ok;
}

}  // namespace

std::string newPasskeyChallenge() {
    // 32 bytes become 43 characters once the padding is stripped.
    Bytes random(32);
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    return base64(random, true);
}

std::string passkeyCreationOptions(const std::string& rpId, const std::string& accountId, const std::string& userName,
                                   const std::string& challenge) {
    // ordered_json keeps the members in the order written here. The account id goes out as
    // base64url, not as plain text.
    const nlohmann::ordered_json options = {
        {"publicKey",
         {{"rp", {{"id", rpId}, {"name", "Doro Manager"}}},
          {"user",
           {{"id", base64(Bytes(accountId.begin(), accountId.end()), true)},
            {"name", userName},
            {"displayName", userName}}},
          {"challenge", challenge},
          {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}, {{"type", "public-key"}, {"alg", -257}}}},
          {"timeout", 60000},
          {"attestation", "direct"},
          {"authenticatorSelection", {{"authenticatorAttachment", "platform"}, {"userVerification", "required"}}}}}};
    return options.dump();
}

std::string verifyPasskeyRegistration(const std::string& json, const std::string& rpId, const std::string& challenge,
                                      std::string* credentialId) {
    // With exceptions off, a parse error yields a discarded value, which the object test below
    // rejects.
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (!doc.is_object()) return "registration is not JSON";
    if (doc.value("type", "") != "public-key") return "type";
    // The contains test has to come first, because operator[] on a const object must not be given
    // an absent key.
    const auto& response = doc.contains("response") ? doc["response"] : nlohmann::json();
    if (!response.is_object()) return "response";
    const auto clientDataBytes = fromBase64Url(response.value("clientDataJSON", ""));
    const auto attestationBytes = fromBase64Url(response.value("attestationObject", ""));
    const auto rawId = fromBase64Url(doc.value("rawId", ""));
    if (!clientDataBytes || !attestationBytes || !rawId || rawId->empty()) return "encoding";
    // Compares decoded bytes, so padding makes no difference. rawId is known to hold a value here,
    // so an id that fails to decode counts as a mismatch.
    if (fromBase64Url(doc.value("id", "")) != rawId) return "id";

    const auto clientData = nlohmann::json::parse(clientDataBytes->begin(), clientDataBytes->end(), nullptr, false);
    if (!clientData.is_object() || clientData.value("type", "") != "webauthn.create") return "client data type";
    // Compared as text, so the caller must pass the challenge exactly as it was issued, in
    // base64url without padding.
    if (clientData.value("challenge", "") != challenge) return "challenge";
    if (clientData.value("origin", "") != "https://" + rpId) return "origin";

    cbor_load_result loaded;
    CborPtr attestation(cbor_load(attestationBytes->data(), attestationBytes->size(), &loaded));
    if (!attestation || loaded.error.code != CBOR_ERR_NONE || !cbor_isa_map(attestation.get())) return "attestation";
    const cbor_item_t* fmt = textMember(attestation.get(), "fmt");
    if (!fmt || !cbor_isa_string(fmt) ||
        std::string(reinterpret_cast<const char*>(cbor_string_handle(fmt)), cbor_string_length(fmt)) != "packed")
        return "format";
    const cbor_item_t* statement = textMember(attestation.get(), "attStmt");
    const auto authData = bytes(textMember(attestation.get(), "authData"));
    if (!statement || !cbor_isa_map(statement) || !authData) return "attestation members";
    // A missing alg gives nullopt, which also differs from -7 (ES256).
    if (integer(textMember(statement, "alg")) != -7) return "algorithm";
    const auto signature = bytes(textMember(statement, "sig"));
    if (!signature) return "signature missing";

    const Bytes& d = *authData;
    // 55 is the fixed part: 32 bytes of rp id hash, 1 of flags, 4 of counter, 16 of AAGUID and 2
    // of credential id length. The reads up to d[54] depend on this test.
    if (d.size() < 55) return "authenticator data too short";
    if (Bytes(d.begin(), d.begin() + 32) != sha256(reinterpret_cast<const unsigned char*>(rpId.data()), rpId.size()))
        return "rp id hash";
    const unsigned char flags = d[32];
    // User present (0x01), user verified (0x04) and attested credential data included (0x40) must
    // all be set.
    if (!(flags & 0x01) || !(flags & 0x04) || !(flags & 0x40)) return "flags";
    // Big-endian length: bytes 0x01 0x00 mean 256. It comes from the client, so it is checked
    // against the buffer before the id is sliced out.
    const size_t idLength = (static_cast<size_t>(d[53]) << 8) | d[54];
    if (55 + idLength > d.size()) return "credential id length";
    if (Bytes(d.begin() + 55, d.begin() + 55 + static_cast<long>(idLength)) != *rawId) return "credential id";
    CborPtr cose(cbor_load(d.data() + 55 + idLength, d.size() - 55 - idLength, &loaded));
    if (!cose || loaded.error.code != CBOR_ERR_NONE || !cbor_isa_map(cose.get())) return "public key";
    // COSE labels: 1 is the key type (2 = EC2), 3 the algorithm, -1 the curve (1 = P-256), and
    // below -2 and -3 are x and y.
    if (integer(intMember(cose.get(), 1)) != 2 || integer(intMember(cose.get(), 3)) != -7 ||
        integer(intMember(cose.get(), -1)) != 1)
        return "key type";
    const auto x = bytes(intMember(cose.get(), -2));
    const auto y = bytes(intMember(cose.get(), -3));
    if (!x || !y || x->size() != 32 || y->size() != 32) return "key coordinates";

    // The signed message is the authenticator data followed by the SHA-256 of the client data. The
    // hash covers the decoded bytes as received, since JSON written out again could differ. The
    // key is the credential's own, as self-attestation requires.
    Bytes message = d;
    const Bytes clientHash = sha256(clientDataBytes->data(), clientDataBytes->size());
    message.insert(message.end(), clientHash.begin(), clientHash.end());
    if (!verifyEs256(*x, *y, message, *signature)) return "signature";
    if (credentialId) *credentialId = base64(*rawId, false);
    return {};
}

}  // namespace fake
