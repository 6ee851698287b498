#pragma once
// Certificates made at test time: a private CA, server certificates signed by
// it, and a self-signed certificate nobody trusts. Keys are EC P-256; every
// certificate is valid from one day ago for thirty days.

#include <string>
#include <vector>

#include "vornix/testing/loopback_server.hpp"

namespace vornix::testing {

class TestPki {
 public:
  // Creates a fresh CA ("vornix test CA").
  TestPki();

  // PEM of the CA certificate: what a client must trust.
  const std::string& ca_certificate_pem() const { return ca_.certificate_pem; }

  // A server identity signed by the CA for the given DNS names and IP
  // addresses (subjectAltName), e.g. ({"localhost"}, {"127.0.0.1"}).
  TlsIdentity issue(const std::vector<std::string>& dns_names,
                    const std::vector<std::string>& ip_addresses) const;

  // A self-signed identity (not from the CA) for the given names.
  static TlsIdentity self_signed(const std::vector<std::string>& dns_names,
                                 const std::vector<std::string>& ip_addresses);

 private:
  TlsIdentity ca_;
};

}  // namespace vornix::testing
