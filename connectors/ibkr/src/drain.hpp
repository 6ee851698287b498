#pragma once
// Reading one request's answer to its end, never longer than its time limit.

#include <chrono>
#include <optional>
#include <type_traits>

#include <tws/subscription.hpp>

namespace vornix::ibkr::detail {

// Hands every message of the subscription to `on_message` until the answer
// is complete (nullopt) or has ended with an error (that error). An
// `on_message` that returns bool ends the reading early with false (nullopt:
// the caller has what it waited for). The subscription carries the
// request's own deadline; `limit` (plus a second's grace) bounds the wait
// here as well, should that deadline ever not fire.
template <typename T, typename OnMessage>
std::optional<tws::Error> drain(tws::Subscription<T>& answer, std::chrono::milliseconds limit,
                                OnMessage&& on_message) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + limit + std::chrono::seconds(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      answer.cancel();
      return tws::Error::make(tws::Error::Kind::Timeout,
                              "no complete answer from TWS within the time limit");
    }
    auto next = answer.next(left);
    if (!next) return next.error();
    if (*next) {
      if constexpr (std::is_same_v<std::invoke_result_t<OnMessage&, T>, bool>) {
        if (!on_message(std::move(**next))) return std::nullopt;
      } else {
        on_message(std::move(**next));
      }
      continue;
    }
    if (answer.done()) return std::nullopt;
  }
}

}  // namespace vornix::ibkr::detail
