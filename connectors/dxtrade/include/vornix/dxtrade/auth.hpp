#pragma once
// Login and session requests of the DXtrade web client: the browser header
// sets (Google Chrome 133 on Linux, in the browser's order), the CSRF scrape
// of the login page, the JSON login, and the account switch.

#include <optional>
#include <string>
#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/dxtrade/cookie_jar.hpp"
#include "vornix/net/http.hpp"

namespace vornix::dxtrade::auth {

inline constexpr std::string_view user_agent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// The HTTP client of one session: the browser's User-Agent, 30 s connect
// time-out, up to 5 redirects, no proxy, no cookies of its own.
net::HttpClientOptions client_options();

// The configured base URL without any trailing "/".
std::string trim_base_url(std::string_view base_url);

// Headers of the login page request (a browser navigation); no Cookie.
net::Headers document_headers();

// Headers of a JSON call. X-CSRF-Token is sent when csrf_token is given,
// X-Atmosphere-tracking-id when tracking_id is given; the login sends neither,
// the account switch only the token, every other REST call both.
net::Headers script_headers(std::string_view base_url, std::string_view cookie_header,
                            std::optional<std::string_view> csrf_token,
                            std::optional<std::string_view> tracking_id);

// The content of the first `content="` after the first `name="csrf"`, up to the
// next double quote; the empty text when any of the three is missing.
std::string scrape_csrf_token(std::string_view login_page);

// GET {base_url} with the document headers; a new jar takes its cookies.
// Returns the scraped CSRF token.
core::Result<std::string> fetch_login_page(net::HttpClient& client, const std::string& base_url,
                                           CookieJar& cookies);

// POST {base_url}/api/auth/login with {"password":...,"username":...}; the jar
// takes the answer's cookies. Succeeds only when /loginInfoTO/successful is the
// JSON literal true; otherwise Error::login("Login failed: {pretty sorted answer}").
// An answer that is not one JSON value: Error::io("Failed to read JSON: ...").
core::Result<void> login(net::HttpClient& client, const std::string& base_url,
                         const std::string& username, const std::string& password,
                         CookieJar& cookies);

// POST {base_url}/api/accounts/switch?accountId={id} without a body. The jar
// takes the answer's cookies whatever the status; a status of 400 or above is
// reported on standard error ("[auth] switch_account got ...") and counts as
// success. Only a missing answer fails (Error::http).
core::Result<void> switch_account(net::HttpClient& client, const std::string& base_url,
                                  const std::string& csrf_token, const std::string& account_id,
                                  CookieJar& cookies);

}  // namespace vornix::dxtrade::auth
