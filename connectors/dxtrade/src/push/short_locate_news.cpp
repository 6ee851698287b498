/*
 * Turns a decoded short-locate update into the core's ShortLocateRequest. The wire's status words
 * are reduced to the core's states, and negative share counts become 0. Offer fields are filled
 * only when the update carries an offer, and the caller's `now` stands in for a missing creation
 * time.
 */
#include <chrono>
#include <string_view>
#include <utility>

#include "conversions.hpp"

namespace vornix::dxtrade::types::convert {

namespace {
// Quantities are counts of shares; a negative count on the wire is
// meaningless and must not wrap around to a huge unsigned number.
std::uint64_t share_count(std::int64_t quantity) {
  return quantity < 0 ? 0 : static_cast<std::uint64_t>(quantity);
}
}  // namespace

// The match is exact and case-sensitive. An absent or unknown word counts as Pending, so it never
// reads as accepted, declined or failed.
core::ShortLocateStatus short_locate_status(const std::optional<std::string>& status) {
  using S = core::ShortLocateStatus;
  if (!status) return S::Pending;
  static constexpr std::pair<std::string_view, S> table[] = {
      {"PENDING", S::Pending},   {"SUBMITTED", S::Pending},         {"PROCESSING", S::Pending},
      {"QUOTED", S::Quoted},     {"OFFER", S::Quoted},              {"AVAILABLE", S::Quoted},
      {"ACCEPTED", S::Accepted}, {"FILLED", S::Accepted},           {"CONFIRMED", S::Accepted},
      {"DECLINED", S::Declined}, {"REJECTED_BY_USER", S::Declined}, {"EXPIRED", S::Expired},
      {"TIMEOUT", S::Expired},   {"FAILED", S::Failed},             {"REJECTED", S::Failed},
      {"ERROR", S::Failed},
  };
  for (const auto& [text, value] : table) {
    if (*status == text) return value;
  }
  return S::Pending;
}

std::optional<core::ShortLocateRequest> short_locate_request(ShortLocateUpdateBody body,
                                                             const std::string& now) {
  core::ShortLocateRequest request;
  // `id` wins over `requestId`. With neither, the update can't be tied to a request and gives
  // none.
  if (body.id) request.id = std::move(*body.id);
  else if (body.request_id) request.id = std::move(*body.request_id);
  else return std::nullopt;

  request.symbol = std::move(body.symbol).value_or(std::string{});
  request.destination = std::move(body.destination).value_or(std::string{});
  request.quantity = share_count(body.requested_quantity.value_or(body.quantity.value_or(0)));
  request.status = short_locate_status(body.status);

  // A total cost or an expiry alone doesn't make an offer; the offer fields then keep their
  // defaults.
  const bool has_offer = body.available_quantity || body.rate || body.rate_per_share;
  if (has_offer) {
    request.available_quantity =
        body.available_quantity ? share_count(*body.available_quantity) : request.quantity;
    request.rate_per_share = body.rate_per_share.value_or(body.rate.value_or(0.0));
    // Computed only when the wire gives no total, from the two fields set just above, so it must
    // follow them: 200 shares at 0.05 give 10.0. If the available quantity was missing too, the
    // requested quantity is the one multiplied.
    request.total_cost = body.total_cost.value_or(static_cast<double>(request.available_quantity) *
                                                  request.rate_per_share);
    if (body.expires_at) request.expires_at = std::move(*body.expires_at);
    else if (body.expiration_time) request.expires_at = core::epoch_ms_to_iso(*body.expiration_time);
    else request.expires_at = std::string{};
  }

  request.created_time = body.created_time ? core::epoch_ms_to_iso(*body.created_time) : now;
  return request;
}

std::string now_iso() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return core::epoch_ms_to_iso(ms.count());
}

}  // namespace vornix::dxtrade::types::convert
