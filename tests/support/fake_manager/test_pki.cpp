/*
 * Builds a two-certificate chain in memory and returns it as PEM text. TestPki::make creates a
 * self-signed authority first, because the server certificate copies its issuer name from it and
 * is signed with its key. In both cases the extensions go in before the signature, which covers
 * them. OpenSSL objects are held by owning pointers, and failed checks leave as exceptions.
 */
#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace fake {
namespace {

// One deleter with an overload per OpenSSL type, so the three aliases below free their object when
// an exception leaves make half way.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context lets OpenSSL derive values from the certificates: "hash" is computed from the
    // subject's public key, which must therefore be set already.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy at the end of the list, so the original is still freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert makeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself, so its own subject must be filled in before
    // this call.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    (void)issuerKey;
    return cert;
}

std::string pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The buffer belongs to the BIO and is copied before that is freed.
    return std::string(data, static_cast<size_t>(n));
}

std::string pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

}  // namespace

TestPki TestPki::make(const std::vector<std::string>& ips, const std::vector<std::string>& dns) {
    Key caKey = makeKey();
    Cert ca = makeCert(caKey.get(), "Doro Test CA", nullptr, caKey.get(), 1);
    addExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    Key serverKey = makeKey();
    Cert server =
        makeCert(serverKey.get(), ips.empty() ? (dns.empty() ? "server" : dns[0]) : ips[0], ca.get(), caKey.get(), 2);
    std::string san;
    for (const auto& ip : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    for (const auto& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    addExt(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    addExt(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExt(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    if (!san.empty()) addExt(server.get(), ca.get(), NID_subject_alt_name, san);
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    TestPki pki;
    pki.caPem = pem(ca.get());
    pki.certPem = pem(server.get());
    pki.keyPem = pem(serverKey.get());
    return pki;
}

}  // namespace fake
