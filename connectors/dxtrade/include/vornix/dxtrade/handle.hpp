#pragma once
// The DXtrade session as a BrokerHandle: REST requests made exactly as the
// platform's web client makes them, with the session's cookies, CSRF token and
// push-channel tracking id. Safe to call from any thread.
//
// Positions and orders are not fetched here: the push channel delivers them,
// so get_positions/get_orders keep the base class's "not provided" answer.
//
// An expired session: a REST call answered 401 or 403 while the handle holds
// session cookies logs in once more (login page, login, account switch, with
// the stored credentials) and, when that succeeds, makes the call once more;
// otherwise, or when the second answer fails too, the call's own error
// stands. That holds for the calls that change nothing (lookups, the quote
// subscription, the order history, the pre-check of an order) and for a
// cancel. An order or a close is never sent a second time: a 401 or 403 to
// one may come after the server booked it, so the handle logs in again,
// asks for the order history of the day, and fails with OrderStateUnknown
// "Order state unknown after the session expired — check the orders table".

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vornix/core/broker.hpp"
#include "vornix/dxtrade/cookie_jar.hpp"
#include "vornix/net/http.hpp"

namespace vornix::dxtrade {

// "Today" for an order history request, as (from, to) epoch milliseconds.
using OrderHistoryDay = std::function<std::pair<std::int64_t, std::int64_t>()>;

class DxTradeHandle final : public core::BrokerHandle {
 public:
  DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                std::unique_ptr<net::HttpClient> client, CookieJar cookies,
                std::optional<std::string> account_id, OrderHistoryDay order_history_day = {});

  // Orders: a pre-check POST to /api/prospectiveMetrics/orders/single whose
  // outcome is only reported, then POST /api/orders/single. The "[order]"
  // lines are always written. A quantity or price that check_order_values
  // refuses sends nothing.
  core::Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                        double quantity, const std::string& order_type,
                                        std::optional<double> limit_price,
                                        const std::string& time_in_force,
                                        std::optional<std::string> position_effect,
                                        std::optional<std::string> instrument_id) override;
  core::Result<std::string> cancel_order(const std::string& account_id,
                                         const std::string& order_id) override;
  core::Result<std::string> close_position(const std::string& position_code,
                                           const std::string& symbol) override;

  core::Result<std::vector<core::SymbolSuggest>> search_symbol(const std::string& text) override;
  core::Result<core::Instrument> get_instrument_info(const std::string& symbol) override;
  // Holds the cookie lock for the whole switch request; a refusal with an
  // error status still counts as success and the account id is set.
  core::Result<void> switch_account(const std::string& account_id) override;
  // Always succeeds; failures are debug lines only.
  core::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  // subscribe_quotes with the symbols that joined since the call before
  // (nothing when none did), never the whole set again. The platform is
  // never asked to stop one (symbolsToRemove stays empty, as the web client
  // sends it): the quotes of a symbol that left keep coming, and the
  // terminal ignores them. A joiner whose subscription failed is asked for
  // again at the next call. Always succeeds.
  core::Result<void> keep_quotes(const std::vector<std::string>& symbols) override;
  std::string broker_name() const override { return "dxtrade"; }
  std::string current_account_id() const override { return account_id_or_empty(); }
  // Always succeeds; the orders arrive later as ORDERS push messages.
  core::Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
  core::Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  core::Result<void> accept_short_locate(const std::string& locate_id) override;
  core::Result<void> decline_short_locate(const std::string& locate_id) override;

  // The headers of every REST call, in the browser's order, with the current
  // cookie string.
  net::Headers auth_headers() const;

  const std::string& base_url() const { return base_url_; }
  // Replaced, with the cookies, by a new login after an expired session.
  std::string csrf_token() const;
  const std::string& tracking_id() const { return tracking_id_; }
  std::optional<std::string> account_id() const;
  std::string cookie_header() const;

 private:
  // The locked-at-once copy of the account id, empty when there is none.
  std::string account_id_or_empty() const;
  // Sends one REST request with auth_headers(); any status is a response.
  // An expired session is logged in again and the request sent once more.
  core::Result<net::HttpResponse> send(std::string_view method, const std::string& url,
                                       std::optional<std::string> body = std::nullopt);
  // Sends an order or a close exactly once. An expired session is logged in
  // again and the day's order history asked for (order_history_day_; none
  // without it), and the answer is the OrderStateUnknown error.
  core::Result<std::string> send_once(const std::string& url, std::string body);
  // The answer says the session has expired: 401 or 403 to a request sent
  // with these headers, whose Cookie carried session cookies.
  static bool session_expired(const core::Result<net::HttpResponse>& answer, const net::Headers& sent);
  // Logs in again with the stored credentials and switches back to the
  // account; on success the cookies and the CSRF token are the new session's.
  bool log_in_again();
  core::Result<void> decide_short_locate(const std::string& locate_id, std::string_view verb);
  // Both subscriptions of subscribe_quotes; true when the market data one
  // was accepted.
  bool put_quote_subscriptions(const std::vector<std::string>& symbols);

  const std::string base_url_;
  std::string csrf_token_;  // guarded by cookies_mutex_
  const std::string tracking_id_;
  std::unique_ptr<net::HttpClient> client_;
  mutable std::mutex cookies_mutex_;
  CookieJar cookies_;
  mutable std::mutex account_mutex_;
  std::optional<std::string> account_id_;
  const OrderHistoryDay order_history_day_;
  std::mutex kept_mutex_;
  std::vector<std::string> kept_;  // the symbols of the last keep_quotes call that were subscribed
};

}  // namespace vornix::dxtrade
