/*
 * Extracts the public key from WebAuthn authenticator data. parseAuthData steps over the fixed
 * header and the credential id and passes the rest to parseCredentialPublicKey. That first walks
 * the raw bytes with wellBounded, then lets libcbor decode them and picks the key members by their
 * COSE labels. The results are copies, so the decoded tree can be freed on return as well as on a
 * throw.
 */
#include "shared/modules/passkey/authenticator_data.h"

#include "shared/modules/passkey/passkey_errors.h"

#include <cbor.h>

#include <memory>

namespace doro {

namespace {

struct CborFree {
    // cbor_decref wants the address of the pointer, which the by-value parameter provides; the
    // item is freed once its count reaches zero.
    void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using CborPtr = std::unique_ptr<cbor_item_t, CborFree>;

constexpr int kHeaderLength = 55;  // rp id hash 32, flags 1, counter 4, AAGUID 16, id length 2
constexpr unsigned char kAttestedData = 0x40;

std::optional<qint64> cborInt(const cbor_item_t* item) {
    if (cbor_isa_uint(item)) {
        const uint64_t v = cbor_get_int(item);
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<qint64>(v);
    }
    if (cbor_isa_negint(item)) {
        const uint64_t v = cbor_get_int(item);
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        // CBOR stores a negative number as -1 minus the value, so a stored 6 means -7. The largest
        // value let through, INT64_MAX, gives exactly INT64_MIN and does not overflow.
        return -1 - static_cast<qint64>(v);
    }
    return std::nullopt;
}

bool labelMatches(const cbor_item_t* key, int label) {
    if (const auto v = cborInt(key)) return *v == label;
    return false;
}

bool textLabelMatches(const cbor_item_t* key, int label) {
    if (!cbor_isa_string(key) || !cbor_string_is_definite(key)) return false;
    const QByteArray text(reinterpret_cast<const char*>(cbor_string_handle(key)),
                          static_cast<qsizetype>(cbor_string_length(key)));
    // The text must be the exact decimal form: "-2" matches the label -2, but "03" does not match
    // 3.
    return text == QByteArray::number(label);
}

// The member of `map` under `label`, the integer label first, then the text one.
const cbor_item_t* member(const cbor_item_t* map, int label) {
    // The returned item still belongs to the map, so it must not be used after the root is
    // released. When a label occurs twice, the first one wins.
    const size_t n = cbor_map_size(map);
    const cbor_pair* pairs = cbor_map_handle(map);
    for (size_t i = 0; i < n; ++i)
        if (labelMatches(pairs[i].key, label)) return pairs[i].value;
    for (size_t i = 0; i < n; ++i)
        if (textLabelMatches(pairs[i].key, label)) return pairs[i].value;
    return nullptr;
}

QByteArray bytesOf(const cbor_item_t* item) {
    if (!cbor_isa_bytestring(item)) throw PasskeyParseError("Public key member is not a byte string");
    if (cbor_bytestring_is_definite(item))
        return QByteArray(reinterpret_cast<const char*>(cbor_bytestring_handle(item)),
                          static_cast<qsizetype>(cbor_bytestring_length(item)));
    // A byte string of indefinite length comes as chunks, which are joined in order.
    QByteArray out;
    cbor_item_t** chunks = cbor_bytestring_chunks_handle(item);
    for (size_t i = 0; i < cbor_bytestring_chunk_count(item); ++i)
        out += QByteArray(reinterpret_cast<const char*>(cbor_bytestring_handle(chunks[i])),
                          static_cast<qsizetype>(cbor_bytestring_length(chunks[i])));
    return out;
}

QByteArray requiredBytes(const cbor_item_t* map, int label) {
    const cbor_item_t* item = member(map, label);
    if (!item) throw PasskeyParseError("Public key member missing");
    return bytesOf(item);
}

// Whether every array, map and string that the CBOR at `p` declares fits into the bytes left, so
// that decoding never allocates for elements that are not there. Advances `p` past one item.
bool wellBounded(const unsigned char*& p, const unsigned char* end, int depth) {
    // The depth limit bounds the recursion, so deeply nested input cannot exhaust the call stack.
    if (p >= end || depth > 16) return false;
    // The top three bits are the major type and the low five the argument. Below 24 the argument
    // is the value itself; 24 to 27 mean that 1, 2, 4 or 8 big-endian bytes follow. So 0x58 0x20
    // is major type 2 with one length byte: a string of 32 bytes.
    const unsigned major = *p >> 5;
    const unsigned info = *p & 0x1f;
    ++p;
    uint64_t value = info;
    if (info >= 24 && info <= 27) {
        const int n = 1 << (info - 24);
        if (end - p < n) return false;
        value = 0;
        for (int i = 0; i < n; ++i) value = (value << 8) | *p++;
    } else if (info == 31) {
        if (major < 2 || major > 5) return major == 7;  // "break" is checked by the decoder
        // An item of open length runs until the break byte 0xff, which is then skipped. Input that
        // ends before the break is rejected.
        while (p < end && *p != 0xff)
            if (!wellBounded(p, end, depth + 1)) return false;
        if (p >= end) return false;
        ++p;
        return true;
    } else if (info > 27) {
        return false;
    }
    const auto left = static_cast<uint64_t>(end - p);
    switch (major) {
        case 2:
        case 3:
            if (value > left) return false;
            p += value;
            return true;
        case 4:
        case 5: {
            const uint64_t items = major == 5 ? value * 2 : value;
            // An element takes at least one byte, so a count above the bytes left cannot be true.
            // value is tested as well as items because doubling a huge map count can wrap around
            // to a small number.
            if (value > left || items > left) return false;
            for (uint64_t i = 0; i < items; ++i)
                if (!wellBounded(p, end, depth + 1)) return false;
            return true;
        }
        case 6:
            // A tag is followed by exactly one item, which counts as a level deeper.
            return wellBounded(p, end, depth + 1);
        default:
            // Integers, simple values and floats have no content beyond the argument bytes already
            // read.
            return true;
    }
}

}  // namespace

ParsedPublicKey parseCredentialPublicKey(const QByteArray& cose) {
    const auto* begin = reinterpret_cast<const unsigned char*>(cose.constData());
    const unsigned char* cursor = begin;
    if (!wellBounded(cursor, begin + cose.size(), 0)) throw PasskeyParseError("Public key CBOR decode failed");
    cbor_load_result result;
    // Decodes the first item; further bytes behind it, such as WebAuthn extension data, do not
    // make it fail.
    CborPtr root(cbor_load(reinterpret_cast<cbor_data>(cose.constData()), static_cast<size_t>(cose.size()), &result));
    if (!root || result.error.code != CBOR_ERR_NONE || !cbor_isa_map(root.get()))
        throw PasskeyParseError("Public key CBOR decode failed");
    ParsedPublicKey parsed;
    if (const cbor_item_t* alg = member(root.get(), 3)) {
        const auto value = cborInt(alg);
        if (!value) throw PasskeyParseError("Public key algorithm is not an integer");
        parsed.publicKeyAlgorithm = *value;
    }
    // The labels depend on the key type: -2 is the x coordinate of an EC key but the exponent of
    // an RSA key. The algorithm therefore has to be known before the members are read.
    if (parsed.publicKeyAlgorithm == -7) {
        const QByteArray x = requiredBytes(root.get(), -2);
        const QByteArray y = requiredBytes(root.get(), -3);
        // A missing member throws, while an empty one returns the algorithm with no public key
        // set.
        if (x.isEmpty() || y.isEmpty()) return parsed;
        // 0x04 marks an uncompressed point; two coordinates of 32 bytes give 65 bytes in all.
        parsed.publicKey = QByteArray(1, '\x04') + x + y;
    } else if (parsed.publicKeyAlgorithm == -257) {
        const QByteArray n = requiredBytes(root.get(), -1);
        const QByteArray e = requiredBytes(root.get(), -2);
        if (n.isEmpty() || e.isEmpty()) return parsed;
        parsed.publicKey = n;
    } else {
        // Also taken when the key names no algorithm and the value is still 0.
        parsed.publicKey = cose;
    }
    return parsed;
}

ParsedPublicKey parseAuthData(const QByteArray& authData) {
    if (authData.size() < kHeaderLength) throw PasskeyParseError("Authenticator data too short");
    if ((static_cast<unsigned char>(authData.at(32)) & kAttestedData) == 0)
        throw PasskeyParseError("No attested credential data");
    // The length is big-endian, so 0x01 0x10 is 272. The casts keep a byte of 0x80 or more from
    // being sign-extended into a negative number.
    const int idLength =
        (static_cast<unsigned char>(authData.at(53)) << 8) | static_cast<unsigned char>(authData.at(54));
    // An id that ends exactly at the last byte passes here, but leaves an empty key, which
    // parseCredentialPublicKey then rejects.
    if (kHeaderLength + idLength > authData.size()) throw PasskeyParseError("Credential id past the end");
    return parseCredentialPublicKey(authData.mid(kHeaderLength + idLength));
}

}  // namespace doro
