#pragma once

#include <string>
#include <vector>

namespace fake {

// A throw-away certificate authority and one server certificate signed by it, made with
// OpenSSL for a test (P-256 keys, valid for one day).
struct TestPki {
    std::string caPem;    // the CA certificate: what the client trusts
    std::string certPem;  // the server certificate
    std::string keyPem;   // the server's private key

    // `ips` go into the certificate's IP subject names, `dns` into its DNS names.
    static TestPki make(const std::vector<std::string>& ips = {"127.0.0.1"}, const std::vector<std::string>& dns = {});
};

}  // namespace fake
