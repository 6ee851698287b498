#pragma once
// HTTP transport of the broker connectors: one client per session, requests
// sent with exactly the caller's headers in the caller's order, responses
// returned whatever their status, and no request outliving its time limits.

#include <chrono>
#include <cstddef>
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
  // Every Set-Cookie value of every response on the way, redirect answers
  // first, in the order they arrived: a cookie set on a redirect is kept.
  std::vector<std::string> set_cookies;
  std::string body;                      // decoded (gzip/deflate/br/zstd), as text cleaned
                                         // by unicode::clean_peer_text
};

// The time limits of every request. The requests run where the user waits
// for them, so a server that stalls costs at most these.
inline constexpr std::chrono::seconds kHttpConnectTimeout{10};  // name lookup, TCP and TLS set-up
inline constexpr std::chrono::seconds kHttpTotalTimeout{30};    // the whole exchange, redirects included
// The largest answer body kept, after decoding: far above any platform
// answer, and a bound on memory when a server (or a compressed body that
// expands) sends without end.
inline constexpr std::size_t kHttpMaxBody = 64 * 1024 * 1024;

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::seconds connect_timeout = kHttpConnectTimeout;
  std::chrono::seconds total_timeout = kHttpTotalTimeout;
  long max_redirects = 5;
  std::size_t max_body = kHttpMaxBody;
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
  // time-out, malformed URL) are errors: Error::http("{METHOD} {url}: {description}").
  // A time limit that runs out reads "timed out: could not connect within
  // {n} seconds" or "timed out: no complete answer within {n} seconds".
  //
  // GET and HEAD follow redirects (up to max_redirects). Any other method
  // never does: a form or an order re-sent as a GET to wherever the server
  // points (a login page, say) would pass for success. Its 3xx answer is the
  // error Error::http("HTTP {status} from {url}") with the URL as requested.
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
