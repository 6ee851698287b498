#pragma once
// The DXtrade session as a BrokerHandle: REST requests made exactly as the
// platform's web client makes them, with the session's cookies, CSRF token and
// push-channel tracking id. Safe to call from any thread.
//
// Positions and orders are not fetched here: the push channel delivers them,
// so get_positions/get_orders keep the base class's "not provided" answer.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vornix/core/broker.hpp"
#include "vornix/dxtrade/cookie_jar.hpp"
#include "vornix/net/http.hpp"

namespace vornix::dxtrade {

class DxTradeHandle final : public core::BrokerHandle {
 public:
  DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                std::unique_ptr<net::HttpClient> client, CookieJar cookies,
                std::optional<std::string> account_id);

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
  std::string broker_name() const override { return "dxtrade"; }
  // Always succeeds; the orders arrive later as ORDERS push messages.
  core::Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
  core::Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  core::Result<void> accept_short_locate(const std::string& locate_id) override;
  core::Result<void> decline_short_locate(const std::string& locate_id) override;

  // The headers of every REST call, in the browser's order, with the current
  // cookie string.
  net::Headers auth_headers() const;

  const std::string& base_url() const { return base_url_; }
  const std::string& csrf_token() const { return csrf_token_; }
  const std::string& tracking_id() const { return tracking_id_; }
  std::optional<std::string> account_id() const;
  std::string cookie_header() const;

 private:
  // The locked-at-once copy of the account id, empty when there is none.
  std::string account_id_or_empty() const;
  // Sends one REST request with auth_headers(); any status is a response.
  core::Result<net::HttpResponse> send(std::string_view method, const std::string& url,
                                       std::optional<std::string> body = std::nullopt);
  core::Result<void> decide_short_locate(const std::string& locate_id, std::string_view verb);

  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  std::unique_ptr<net::HttpClient> client_;
  mutable std::mutex cookies_mutex_;
  CookieJar cookies_;
  mutable std::mutex account_mutex_;
  std::optional<std::string> account_id_;
};

}  // namespace vornix::dxtrade
