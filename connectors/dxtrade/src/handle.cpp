/*
 * Sends authenticated requests and renews the session when the server reports it expired. send()
 * takes its headers from a locked copy of the cookies and token; log_in_again() fetches the login
 * page, logs in, selects the account again and only then stores the new session. cookies_mutex_
 * guards cookies and token together, account_mutex_ the account id.
 */
#include "vornix/dxtrade/handle.hpp"

#include <algorithm>

#include "vornix/core/credentials.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/auth.hpp"

namespace vornix::dxtrade {

DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::unique_ptr<net::HttpClient> client, CookieJar cookies,
                             std::optional<std::string> account_id, OrderHistoryDay order_history_day)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      client_(std::move(client)),
      cookies_(std::move(cookies)),
      account_id_(std::move(account_id)),
      order_history_day_(std::move(order_history_day)) {}

net::Headers DxTradeHandle::auth_headers() const {
  std::string cookies;
  std::string token;
  {
    // Both are copied under one lock, so a request never pairs the cookies of one login with the
    // token of another.
    std::lock_guard lock(cookies_mutex_);
    cookies = cookies_.to_header_string();
    token = csrf_token_;
  }
  return auth::script_headers(base_url_, cookies, token, tracking_id_);
}

std::string DxTradeHandle::csrf_token() const {
  std::lock_guard lock(cookies_mutex_);
  return csrf_token_;
}

std::string DxTradeHandle::cookie_header() const {
  std::lock_guard lock(cookies_mutex_);
  return cookies_.to_header_string();
}

std::optional<std::string> DxTradeHandle::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

std::string DxTradeHandle::account_id_or_empty() const { return account_id().value_or(""); }

core::Result<net::HttpResponse> DxTradeHandle::send(std::string_view method, const std::string& url,
                                                    std::optional<std::string> body) {
  // The cookie lock is taken and released inside auth_headers(), never held
  // during the exchange itself.
  const net::Headers headers = auth_headers();
  // The body is not moved here because the retry below needs it again.
  auto answer = client_->send(method, url, headers, body);
  // One retry at most: a second 401 goes back to the caller as it is. If the login fails, the
  // caller gets the first answer.
  if (!session_expired(answer, headers) || !log_in_again()) return answer;
  return client_->send(method, url, auth_headers(), std::move(body));
}

bool DxTradeHandle::session_expired(const core::Result<net::HttpResponse>& answer, const net::Headers& sent) {
  if (!answer || (answer->status != 401 && answer->status != 403)) return false;
  // script_headers() adds a Cookie header even when it is empty, so the value is checked too.
  // Without cookies there was no session that could expire.
  return std::ranges::any_of(sent, [](const net::Header& h) { return h.name == "Cookie" && !h.value.empty(); });
}

bool DxTradeHandle::log_in_again() {
  core::debug_line("[auth] session expired: logging in again");
  auto credentials = core::load_credentials();
  if (!credentials) {
    core::debug_line("[auth] login again failed: " + credentials.error().display());
    return false;
  }
  const auto account = account_id();  // copied first: the two locks are never held together
  // Held for the whole login: no other request may go out with the cookies
  // being replaced.
  std::lock_guard lock(cookies_mutex_);
  // The login fills a local jar, so a failure at any step leaves the old cookies and token in
  // place.
  CookieJar cookies;
  auto token = auth::fetch_login_page(*client_, base_url_, cookies);
  auto logged_in = token ? auth::login(*client_, base_url_, credentials->first, credentials->second, cookies)
                         : core::Result<void>(core::fail(token.error()));
  // *token is read only while logged_in holds, which implies that the login page gave a token.
  if (logged_in && account) logged_in = auth::switch_account(*client_, base_url_, *token, *account, cookies);
  if (!logged_in) {
    core::debug_line("[auth] login again failed: " + logged_in.error().display());
    return false;
  }
  cookies_ = std::move(cookies);
  csrf_token_ = std::move(*token);
  core::debug_line("[auth] logged in again");
  return true;
}

}  // namespace vornix::dxtrade
