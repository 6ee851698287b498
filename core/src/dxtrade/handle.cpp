/*
 * Sends requests with headers built afresh each time from the base URL, the CSRF token, the
 * tracking id and the cookies held at that moment. The cookies and the account id each have a
 * mutex of their own, and their readers return copies, so no caller keeps a reference into guarded
 * state.
 */
#include "vornix/dxtrade/handle.hpp"

#include "vornix/dxtrade/auth.hpp"

namespace vornix::dxtrade {

DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::unique_ptr<net::HttpClient> client, CookieJar cookies,
                             std::optional<std::string> account_id)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      client_(std::move(client)),
      cookies_(std::move(cookies)),
      account_id_(std::move(account_id)) {}

net::Headers DxTradeHandle::auth_headers() const {
  return auth::script_headers(base_url_, cookie_header(), csrf_token_, tracking_id_);
}

std::string DxTradeHandle::cookie_header() const {
  std::lock_guard lock(cookies_mutex_);
  return cookies_.to_header_string();
}

std::optional<std::string> DxTradeHandle::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

// No account id and an id that is itself empty both come back as "" here; account_id() keeps the
// two apart.
std::string DxTradeHandle::account_id_or_empty() const { return account_id().value_or(""); }

core::Result<net::HttpResponse> DxTradeHandle::send(std::string_view method, const std::string& url,
                                                    std::optional<std::string> body) {
  // The cookie lock is taken and released inside auth_headers(), never held
  // during the exchange itself.
  return client_->send(method, url, auth_headers(), std::move(body));
}

}  // namespace vornix::dxtrade
