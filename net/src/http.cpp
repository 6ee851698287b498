#include "vornix/net/http.hpp"

#include "header_check.hpp"
#include "seconds_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <unicode/peer_text.hpp>

namespace vornix::net {

namespace {

using core::Error;
using core::fail;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const Header& h) {
    return std::ranges::equal(h.name, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  });
}

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

// The request header lines for curl: the caller's headers in order, then
// blank entries that keep curl from adding headers of its own.
std::optional<Slist> header_lines(const Headers& headers) {
  Slist list;
  for (const auto& header : headers) {
    // "Name;" is curl's way of sending a header with an empty value;
    // "Name:" would remove the header instead.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(list, line)) return std::nullopt;
  }
  for (std::string_view own : {"Accept", "Accept-Encoding", "Expect", "Content-Type"}) {
    if (!has_header(headers, own) && !append(list, std::string(own) + ":")) return std::nullopt;
  }
  return list;
}

// libcurl itself does not read the CA bundle variables; the curl tool and
// OpenSSL do, and so does this client.
std::optional<std::string> ca_file_from_environment() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

struct Exchange {
  HttpResponse response;
  std::size_t max_body = kHttpMaxBody;
  bool body_too_large = false;
};

// Returning less than was handed makes curl end the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (length > exchange.max_body - exchange.response.body.size()) {
    exchange.body_too_large = true;
    return 0;
  }
  exchange.response.body.append(data, length);
  return length;
}

// Called once per header line of every response, redirects included; a new
// status line starts the headers of the next response. Set-Cookie values
// gather over the whole chain: a session cookie set by a redirect answer
// counts as much as one set by the final answer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& response = static_cast<Exchange*>(user)->response;
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  Header header{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
  if (header.name.empty()) return size * count;
  if (has_header({Header{header.name, {}}}, "Set-Cookie")) response.set_cookies.push_back(header.value);
  response.headers.push_back(std::move(header));
  return size * count;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

long milliseconds(std::chrono::seconds limit) {
  return static_cast<long>(std::chrono::milliseconds(limit).count());
}

// Only reading requests may be sent again elsewhere: a redirected POST would
// come back from curl as a GET of the target, and its page as a success.
bool follows_redirects(std::string_view verb) { return verb == "GET" || verb == "HEAD"; }

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  std::mutex mutex;  // a curl easy handle serves one request at a time
  CURL* curl = nullptr;
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->options = std::move(options);
  impl_->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (impl_ && impl_->curl) curl_easy_cleanup(impl_->curl);
}

core::Result<HttpResponse> HttpClient::send(std::string_view method, const std::string& url,
                                            const Headers& headers, std::optional<std::string> body) {
  for (const auto& header : headers)
    if (auto problem = header_problem(header)) return fail(Error::http(*problem));
  auto lines = header_lines(headers);
  if (!lines) return fail(Error::http("out of memory building the request headers"));

  std::lock_guard lock(impl_->mutex);
  CURL* curl = impl_->curl;
  if (curl == nullptr) return fail(Error::http("could not create an HTTP client"));
  // Reset drops the previous request's settings but keeps the open connections.
  curl_easy_reset(curl);

  Exchange exchange;
  exchange.max_body = impl_->options.max_body;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string verb = upper(method);
  const auto& options = impl_->options;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follows_redirects(verb) ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connect_timeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(options.total_timeout));
  // No proxy, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Peer and host name are always verified.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto ca_file = ca_file_from_environment()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
  // Decode every coding curl knows; the caller's Accept-Encoding header, when
  // present, is what goes on the wire.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines->get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

  // POST and PUT always carry a body (an empty one gives Content-Length: 0).
  const bool sends_body = body.has_value() || verb == "POST" || verb == "PUT" || verb == "PATCH";
  const std::string payload = body.value_or("");
  if (verb == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (verb == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  if (sends_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  }

  const auto started = std::chrono::steady_clock::now();
  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OPERATION_TIMEDOUT) {
    // curl names both limits alike; the time spent tells them apart. curl's
    // clock is not ours (it may give up a hair before our full second), so
    // the limit that ran out is the one nearer to the time spent; a connect
    // limit not below the whole one never runs out first.
    const auto spent = std::chrono::steady_clock::now() - started;
    const bool whole = options.connect_timeout >= options.total_timeout ||
                       2 * spent >= options.connect_timeout + options.total_timeout;
    return fail(Error::http(verb + " " + url + ": timed out: " +
                            (whole ? "no complete answer within " + seconds_text(options.total_timeout)
                                   : "could not connect within " + seconds_text(options.connect_timeout))));
  }
  if (exchange.body_too_large) {
    return fail(Error::http(verb + " " + url + ": the answer is larger than " +
                            std::to_string(options.max_body) + " bytes"));
  }
  if (result != CURLE_OK) {
    std::string description = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    return fail(Error::http(verb + " " + url + ": " + description));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  if (!follows_redirects(verb) && exchange.response.status >= 300 && exchange.response.status < 400) {
    return fail(Error::http("HTTP " + std::to_string(exchange.response.status) + " from " + url));
  }
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  // Every answer the server gives enters here (the URL a redirect led to
  // too): cleaned once, for the screen and the logs.
  exchange.response.url = effective_url != nullptr ? unicode::clean_peer_text(effective_url) : url;
  exchange.response.body = unicode::clean_peer_text(exchange.response.body);
  return std::move(exchange.response);
}

core::Result<HttpResponse> require_success(HttpResponse response) {
  if (response.status >= 400) {
    return fail(Error::http("HTTP " + std::to_string(response.status) + " from " + response.url + ": " +
                            response.body));
  }
  return response;
}

std::string percent_encode(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0f]);
    }
  }
  return out;
}

}  // namespace vornix::net
