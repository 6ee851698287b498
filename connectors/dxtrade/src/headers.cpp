// The browser header sets. The platform's servers see exactly what Chrome 133
// on Linux sends, in Chrome's order.
#include "vornix/dxtrade/auth.hpp"

namespace vornix::dxtrade::auth {

namespace {
// Shared by both header sets, so that page loads and script requests name the same browser. A raw
// string, because the value itself contains quotes.
constexpr std::string_view sec_ch_ua =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
constexpr std::string_view accept_language = "en-US,en;q=0.9";
constexpr std::string_view accept_encoding = "gzip, deflate, br, zstd";
}  // namespace

// The user agent is set here for the whole client, which is why neither header set below contains
// a User-Agent entry.
net::HttpClientOptions client_options() {
  net::HttpClientOptions options;
  options.user_agent = std::string(user_agent);
  options.connect_timeout = net::kHttpConnectTimeout;
  options.total_timeout = net::kHttpTotalTimeout;
  options.max_redirects = 5;
  return options;
}

// Removes every trailing slash: "host//" becomes "host", and text made only of slashes becomes
// empty. script_headers() needs this form, since it sends base_url as the Origin and adds one '/'
// for the Referer.
std::string trim_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

// Describes a page load started by the user, hence Sec-Fetch-Site "none" and Sec-Fetch-User "?1".
// It carries no Cookie header.
net::Headers document_headers() {
  return {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
       "*;q=0.8"},
      {"Accept-Language", std::string(accept_language)},
      {"Accept-Encoding", std::string(accept_encoding)},
      {"Sec-CH-UA", std::string(sec_ch_ua)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
}

// Describes a same-origin request made by a script on the page. The Cookie entry is present even
// for an empty cookie_header.
net::Headers script_headers(std::string_view base_url, std::string_view cookie_header,
                            std::optional<std::string_view> csrf_token,
                            std::optional<std::string_view> tracking_id) {
  net::Headers headers{
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", std::string(accept_language)},
      {"Accept-Encoding", std::string(accept_encoding)},
      {"X-Requested-With", "XMLHttpRequest"},
  };
  // Added here and not at the end, because the order of the entries matters. Only nullopt leaves a
  // header out; an empty string still adds it with an empty value.
  if (csrf_token) headers.push_back({"X-CSRF-Token", std::string(*csrf_token)});
  if (tracking_id) headers.push_back({"X-Atmosphere-tracking-id", std::string(*tracking_id)});
  headers.insert(headers.end(), {
                                    {"Sec-CH-UA", std::string(sec_ch_ua)},
                                    {"Sec-CH-UA-Mobile", "?0"},
                                    {"Sec-CH-UA-Platform", "\"Linux\""},
                                    {"Sec-Fetch-Dest", "empty"},
                                    {"Sec-Fetch-Mode", "cors"},
                                    {"Sec-Fetch-Site", "same-origin"},
                                    {"Origin", std::string(base_url)},
                                    {"Referer", std::string(base_url) + "/"},
                                    {"Cookie", std::string(cookie_header)},
                                });
  return headers;
}

}  // namespace vornix::dxtrade::auth
