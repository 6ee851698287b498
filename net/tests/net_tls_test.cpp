// TLS of both transports against servers with test-time certificates: a CA
// trusted through the standard CA-file variables is accepted; an untrusted
// certificate and a certificate for another host name are refused.

#include <gtest/gtest.h>

#include "net_support.hpp"
#include "vornix/net/http.hpp"
#include "vornix/net/websocket.hpp"
#include "vornix/testing/loopback_server.hpp"
#include "vornix/testing/test_support.hpp"
#include "vornix/testing/test_pki.hpp"

namespace vornix::net {
namespace {

using testing::LoopbackServer;
using testing::Request;
using testing::Response;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestPki;
using testing::TlsIdentity;

// Runs a table of certificate and trust combinations against TLS loopback servers and checks that
// a client connects only where the table says so. For a case, the fixture sets the CA environment
// variables first, then makes a server identity from a test CA, starts a server with it and lets
// the client connect. HttpClient and WebSocket go through the same table, so both transports have
// to reach the same verdicts. The last test covers a redirect that would leave TLS.
enum class Identity { Trusted, SelfSigned, OtherName };

struct TlsCase {
  std::string name;
  Identity identity;
  std::string host;           // how the client names the server
  std::string ca_variable;    // variable pointing at the test CA, empty: none
  bool accepted;
};

// A refused case breaks one thing only: no variable names the CA, the certificate has the right
// names but was not issued by the test CA, or the CA is trusted and the name is wrong. A wrong
// verdict thus points at the check that failed.
const std::vector<TlsCase>& cases() {
  static const std::vector<TlsCase> all = {
      {"trusted by SSL_CERT_FILE, DNS name", Identity::Trusted, "localhost", "SSL_CERT_FILE", true},
      {"trusted by SSL_CERT_FILE, IP address", Identity::Trusted, "127.0.0.1", "SSL_CERT_FILE", true},
      {"trusted by CURL_CA_BUNDLE", Identity::Trusted, "localhost", "CURL_CA_BUNDLE", true},
      {"test CA not trusted", Identity::Trusted, "localhost", "", false},
      {"self-signed", Identity::SelfSigned, "localhost", "SSL_CERT_FILE", false},
      {"certificate for another name", Identity::OtherName, "localhost", "SSL_CERT_FILE", false},
  };
  return all;
}

class TlsTest : public ::testing::Test {
 protected:
  TlsIdentity identity(Identity which) const {
    switch (which) {
      case Identity::Trusted: return pki.issue({"localhost"}, {"127.0.0.1"});
      case Identity::SelfSigned: return TestPki::self_signed({"localhost"}, {"127.0.0.1"});
      // Issued by the same CA as the trusted identity, so with that CA configured only the host
      // name check can refuse it.
      case Identity::OtherName: return pki.issue({"other.invalid"}, {});
    }
    return {};
  }

  // Points exactly one CA variable (or none) at the test CA.
  std::vector<std::unique_ptr<ScopedEnv>> trust(const std::string& variable) const {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // All three variables are handled in every case, and the ones not chosen get an empty
    // optional. With an empty argument no name matches, so none points at the test CA.
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"}) {
      std::optional<std::string> value;
      if (name == variable) value = ca_file.string();
      env.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // The guards live as long as this vector, so a caller has to keep it in a variable until the
    // connection attempt is over.
    return env;
  }

  TestPki pki;
  TempDir dir;
  // Built from pki and dir, which must stay declared above it because members are initialised in
  // order of declaration.
  std::filesystem::path ca_file = dir.write("ca.pem", pki.ca_certificate_pem());
};

TEST_F(TlsTest, HttpClientVerifiesPeerAndHostName) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto env = trust(c.ca_variable);
    LoopbackServer server(identity(c.identity));
    server.route("GET", "/", [](const Request&) { return Response::text(200, "secure"); });
    HttpClient client{HttpClientOptions{.user_agent = "test"}};
    auto response = client.send("GET", server.base_url(c.host) + "/", {});
    EXPECT_EQ(response.has_value(), c.accepted) << (response ? "accepted" : response.error().display());
    if (response) {
      EXPECT_EQ(response->body, "secure");
    } else {
      EXPECT_EQ(response.error().kind, core::Error::Kind::Http);
      // The request never reached the handler.
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

TEST_F(TlsTest, WebSocketVerifiesPeerAndHostName) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto env = trust(c.ca_variable);
    LoopbackServer server(identity(c.identity));
    server.websocket("/client/connector");
    std::string authority = c.host + ":" + std::to_string(server.port());
    auto socket = WebSocket::open(server.ws_base(c.host) + "/client/connector",
                                  test::upgrade_headers(authority, server.base_url(c.host)));
    EXPECT_EQ(socket.has_value(), c.accepted) << (socket ? "accepted" : socket.error().display());
    if (socket) {
      ASSERT_TRUE(server.wait_for_websockets(1));
      server.push_text("over TLS");
      auto read = socket->read(std::chrono::seconds(5));
      // Two layers: the Result is false on an error, the optional inside it is empty on a
      // time-out.
      ASSERT_TRUE(read && *read);
      EXPECT_EQ((*read)->data, "over TLS");
    } else {
      EXPECT_EQ(socket.error().kind, core::Error::Kind::WebSocket);
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

TEST_F(TlsTest, WebSocketRefusesARedirectFromTlsToPlainText) {
  auto env = trust("SSL_CERT_FILE");
  LoopbackServer plain;
  plain.websocket("/client/connector");
  // Trusted and valid for localhost, so the first handshake succeeds and the refusal can only come
  // from the redirect.
  LoopbackServer secure(identity(Identity::Trusted));
  std::string target = plain.ws_base() + "/client/connector";
  secure.route("GET", "/client/connector", [target](const Request&) { return Response::redirect(target); });
  std::string authority = "localhost:" + std::to_string(secure.port());
  auto socket = WebSocket::open(secure.ws_base("localhost") + "/client/connector",
                                test::upgrade_headers(authority, secure.base_url("localhost")));
  ASSERT_FALSE(socket);
  EXPECT_NE(socket.error().message.find("refusing a redirect from TLS to plain text"), std::string::npos)
      << socket.error().message;
  // The plain server saw no request at all, so the Cookie header did not travel unencrypted.
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace vornix::net
