#pragma once
// HTTP transport of the broker connectors: one client per session, requests
// sent with exactly the caller's headers in the caller's order, responses
// returned whatever their status.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/core/error.hpp"

namespace vornix::net {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;  // sent in this order

struct HttpResponse {
  long status = 0;
  std::string url;                       // final URL after redirects
  Headers headers;                       // of the final response, in order
  std::vector<std::string> set_cookies;  // every Set-Cookie value of the final response, in order
  std::string body;                      // decoded (gzip/deflate/br/zstd), as text
};

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};
  long max_redirects = 5;
};

// One client per session: connection reuse; proxies and proxy environment
// variables ignored; TLS always verifies chain + host name against the system
// roots (or the CA file named by the standard SSL_CERT_FILE / CURL_CA_BUNDLE
// environment variables). Safe to call from several threads.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Any status is a response; only transport failures (connect, TLS,
  // time-out, malformed URL) are errors: Error::http(<client's description>).
  core::Result<HttpResponse> send(std::string_view method, const std::string& url,
                                  const Headers& headers,
                                  std::optional<std::string> body = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// status >= 400 -> Error::http("HTTP {status} from {url}: {body}"), else the response.
core::Result<HttpResponse> require_success(HttpResponse response);

// Percent-encodes a URL query value (unreserved characters kept).
std::string percent_encode(std::string_view value);

}  // namespace vornix::net
