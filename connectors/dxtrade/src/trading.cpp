// Placing and cancelling orders, closing positions. The outcome of each
// arrives later over the push channel; the answers are only passed on.
#include <fmt/format.h>

#include "responses.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/handle.hpp"
#include "vornix/dxtrade/order_body.hpp"

namespace vornix::dxtrade {

using detail::answer_text;
using detail::cut;

namespace {
constexpr const char* kOrderStateUnknown = "Order state unknown after the session expired — check the orders table";
}  // namespace

core::Result<std::string> DxTradeHandle::place_order(
    const std::string& symbol, const std::string& side, double quantity,
    const std::string& order_type, std::optional<double> limit_price,
    const std::string& time_in_force, std::optional<std::string> position_effect,
    std::optional<std::string> instrument_id) {
  // A value that is not a number would go out as null or as text the server
  // reads its own way: refused before anything is sent.
  if (auto checked = core::check_order_values(quantity, limit_price); !checked) {
    return core::fail(std::move(checked.error()));
  }
  const OrderRequest order{.account_id = account_id_or_empty(),
                           .symbol = symbol,
                           .side = side,
                           .quantity = quantity,
                           .order_type = order_type,
                           .limit_price = limit_price,
                           .time_in_force = time_in_force,
                           .position_effect = std::move(position_effect),
                           .instrument_id = std::move(instrument_id)};
  auto body = order_body(order, request_id(tracking_id()));
  if (!body) return core::fail(std::move(body.error()));

  // The "[order]" lines are the user's record of what was sent: always written.
  core::diagnostic_line(fmt::format("[order] payload: {}", *body));

  // The web client asks for the prospective metrics first; whatever the server
  // says there, the order itself decides. The pre-check changes nothing, so
  // an expired session found here is logged in again and the pre-check made
  // once more, and the order goes out once, with the new session.
  const std::string precheck_url = base_url() + "/api/prospectiveMetrics/orders/single";
  core::diagnostic_line(fmt::format("[order] POST {} (pre-check)", precheck_url));
  auto precheck = answer_text(send("POST", precheck_url, *body), precheck_url);
  if (precheck) {
    core::diagnostic_line(fmt::format("[order] pre-check response: {}", cut(*precheck, 500)));
  } else {
    core::diagnostic_line(
        fmt::format("[order] pre-check failed (continuing): {}", precheck.error().message));
  }

  const std::string order_url = base_url() + "/api/orders/single";
  core::diagnostic_line(fmt::format("[order] POST {} (order)", order_url));
  return send_once(order_url, std::move(*body));
}

core::Result<std::string> DxTradeHandle::send_once(const std::string& url, std::string body) {
  const net::Headers headers = auth_headers();
  auto answer = client_->send("POST", url, headers, std::move(body));
  if (!session_expired(answer, headers)) return answer_text(std::move(answer), url);
  // The answer may have come after the server booked the request (a proxy
  // or a session that ended in between): sending it again could trade
  // twice. The trader decides, with the day's orders asked for afresh.
  core::debug_line(fmt::format("[auth] HTTP {} from {}: the session expired; not sent again", answer->status, url));
  if (log_in_again() && order_history_day_) {
    const auto [from, to] = order_history_day_();
    (void)request_order_history(from, to);
  }
  return core::fail(core::Error::order_state_unknown(kOrderStateUnknown));
}

core::Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id,
                                                      const std::string& order_id) {
  const std::string url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}",
                                      base_url(), net::percent_encode(account_id),
                                      net::percent_encode(order_id));
  return answer_text(send("DELETE", url), url);
}

core::Result<std::string> DxTradeHandle::close_position(const std::string& position_code,
                                                        const std::string& symbol) {
  auto body = close_position_body(account_id(), position_code, symbol, request_id(random_uuid()));
  if (!body) return core::fail(std::move(body.error()));
  return send_once(base_url() + "/api/positions/close", std::move(*body));
}

}  // namespace vornix::dxtrade
