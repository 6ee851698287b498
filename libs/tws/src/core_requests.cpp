// The connection's requests: the subscriptions they open in the routing
// tables, keyed by request id or shared by overlapping callers.

#include "core.hpp"

#include <tws/requests.hpp>

namespace tws::detail {

// Overlapping callers share one request: each gets its own channel in account_waiters_, and the
// flag accounts_requested_ decides who puts the frame on the wire.
Result<Subscription<std::vector<std::string>>> Core::managed_accounts(std::chrono::milliseconds limit) {
  auto channel = make_channel<std::vector<std::string>>("reqManagedAccts", Clock::now() + limit);
  bool send_now = false;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return fail(not_connected_locked());
    // Registered before the frame goes out, so an answer that comes back at once already finds
    // this channel.
    account_waiters_.push_back(channel);
    send_now = !accounts_requested_;
    accounts_requested_ = true;
  }
  // The drop callback holds a weak reference, so a subscription that outlives the Client neither
  // keeps the connection open nor touches a destroyed core.
  std::weak_ptr<Core> weak = weak_from_this();
  auto drop = [weak, raw = channel.get()] {
    if (auto core = weak.lock()) {
      std::lock_guard lock(core->mutex_);
      // `raw` serves as an identity to compare and is not dereferenced.
      std::erase_if(core->account_waiters_, [raw](const auto& c) { return c.get() == raw; });
      // When the last waiter leaves, the flag is cleared so that the next call sends a fresh
      // request instead of waiting for one nobody follows.
      if (core->account_waiters_.empty()) core->accounts_requested_ = false;
    }
  };
  Subscription<std::vector<std::string>> sub(channel, drop);
  if (send_now) {
    if (auto sent = send(request::req_managed_accounts()); !sent) {
      channel->fail(sent.error());
      return fail(sent.error());
    }
  }
  return sub;
}

// Opens one subscription under `key`: the channel enters the table first, then the frame is sent.
// `frame_bytes` must carry the same id as `key`, or its answers would not find the entry.
template <typename T>
Result<Subscription<T>> Core::keyed(KeyedTable<T> Core::*table, int key, const char* what,
                                    std::optional<Clock::time_point> deadline, const std::string& frame_bytes,
                                    std::optional<std::string> cancel_frame, std::function<void()> bell) {
  auto channel = make_channel<T>(what, deadline);
  // Set before the channel is in the table, so the reader cannot deliver a change that the bell
  // misses.
  if (bell) channel->ring_on_change(std::move(bell));
  // The serial tells successive entries under one key apart. If serial 9 held key 7 and serial 12
  // replaced it, dropping the old subscription finds 12 there and leaves the newer entry alone.
  const auto serial = next_serial_++;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return fail(not_connected_locked());
    (this->*table)[key] = {serial, channel};
  }
  std::weak_ptr<Core> weak = weak_from_this();
  auto drop = [weak, table, key, serial, cancel_frame] {
    auto core = weak.lock();
    if (!core) return;
    // An entry still in the table means the request has not been finished and removed, so a cancel
    // makes sense; otherwise none is sent.
    bool open_at_tws = false;
    {
      std::lock_guard lock(core->mutex_);
      auto& entries = (*core).*table;
      if (auto it = entries.find(key); it != entries.end() && it->second.first == serial) {
        entries.erase(it);
        open_at_tws = true;
      }
    }
    // Sent after the lock is released. A failure is ignored because the subscriber has already
    // gone.
    if (open_at_tws && cancel_frame) (void)core->send(*cancel_frame);
  };
  Subscription<T> sub(channel, std::move(drop));
  if (auto sent = send(frame_bytes); !sent) {
    {
      // Removing the entry here also keeps the drop callback from sending a cancel for a request
      // that was never accepted for sending: it will find nothing under this serial.
      std::lock_guard lock(mutex_);
      auto& entries = this->*table;
      if (auto it = entries.find(key); it != entries.end() && it->second.first == serial) entries.erase(it);
    }
    channel->fail(sent.error());
    return fail(sent.error());
  }
  return sub;
}

// The first caller sends the request and sets its deadline; later ones join it, replaying what was
// kept. With a request made at 0 s and a 10 s limit, a caller at 4 s joins, while one at 12 s
// gives up on the old request and starts anew.
template <typename T>
Result<Subscription<T>> Core::shared(SharedAnswer<T> Core::*answer, const char* what, std::chrono::milliseconds limit,
                                     const std::string& request_frame, std::optional<std::string> cancel_frame) {
  const auto now = Clock::now();
  const auto serial = next_serial_++;
  std::shared_ptr<Channel<T>> channel;
  bool send_now = false;
  // Filled under the lock but failed after it is released, so no channel is ended while the mutex
  // is held.
  std::vector<std::shared_ptr<Channel<T>>> abandoned;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return fail(not_connected_locked());
    auto& a = this->*answer;
    if (a.in_flight && now >= a.deadline) {
      // The earlier request never ended: give up on it and ask again.
      for (auto& [s, c] : a.subscribers) abandoned.push_back(c);
      // Clears the kept messages and the old subscribers too. The old drop callbacks then erase
      // nothing, so they cannot cancel the new request.
      a = {};
    }
    if (a.in_flight) {
      // Join the request on the wire: what came so far, then the rest.
      channel = make_channel<T>(what, std::min(a.deadline, now + limit));
      // Replay and registration happen under one lock. Routing needs the same mutex, so no message
      // can fall between them or arrive out of order.
      for (const auto& item : a.kept.items) channel->push(item);
      channel->add_dropped(a.kept.dropped);
    } else {
      a.in_flight = true;
      a.deadline = now + limit;
      channel = make_channel<T>(what, a.deadline);
      send_now = true;
    }
    a.subscribers[serial] = channel;
  }
  for (auto& c : abandoned)
    c->fail(Error::make(Error::Kind::Timeout, std::string("no complete answer from TWS to ") + what +
                                                  " within the time limit"));
  // Issued ahead of the new request below; in the other order it could stop the new one.
  if (!abandoned.empty() && cancel_frame) (void)send(*cancel_frame);

  std::weak_ptr<Core> weak = weak_from_this();
  auto drop = [weak, answer, serial, cancel_frame] {
    auto core = weak.lock();
    if (!core) return;
    bool stop_at_tws = false;
    {
      std::lock_guard lock(core->mutex_);
      auto& a = (*core).*answer;
      // The erase runs whether or not there is a cancel frame. Without one the answer stays in
      // flight, and a caller arriving before the deadline can still join it and get the kept
      // messages.
      if (a.subscribers.erase(serial) > 0 && a.subscribers.empty() && cancel_frame) {
        // Nobody listens any more and TWS can be told to stop.
        a = {};
        stop_at_tws = true;
      }
    }
    if (stop_at_tws) (void)core->send(*cancel_frame);
  };
  Subscription<T> sub(channel, std::move(drop));
  if (send_now) {
    if (auto sent = send(request_frame); !sent) {
      channel->fail(sent.error());
      return fail(sent.error());
    }
  }
  return sub;
}

// The caller must hold mutex_, which guards end_error_. The original error kind survives and its
// message is wrapped: "reset" becomes "not connected to TWS (reset)".
Error Core::not_connected_locked() const {
  if (end_error_) {
    Error error = *end_error_;
    error.message = "not connected to TWS (" + error.message + ")";
    return error;
  }
  return Error::make(Error::Kind::ConnectionLost, "not connected to TWS");
}

Result<Subscription<AccountSummaryRow>> Core::account_summary(const std::string& frame_bytes, int req_id,
                                                              std::chrono::milliseconds limit) {
  return keyed(&Core::summaries_, req_id, "reqAccountSummary", Clock::now() + limit, frame_bytes,
               request::cancel_account_summary(req_id));
}

// No deadline: updates keep coming until the subscription is dropped, which sends the cancel.
Result<Subscription<PnL>> Core::pnl(const std::string& frame_bytes, int req_id) {
  return keyed(&Core::pnls_, req_id, "reqPnL", std::nullopt, frame_bytes, request::cancel_pnl(req_id));
}

Result<Subscription<MarketDataItem>> Core::market_data(const std::string& frame_bytes, int ticker_id,
                                                       std::function<void()> on_change) {
  return keyed(&Core::market_lines_, ticker_id, "reqMktData", std::nullopt, frame_bytes,
               request::cancel_mkt_data(ticker_id), std::move(on_change));
}

// There is no cancel frame, so dropping early just removes the entry from the table.
Result<Subscription<ContractDescription>> Core::matching_symbols(const std::string& frame_bytes, int req_id,
                                                                 std::chrono::milliseconds limit) {
  return keyed(&Core::symbol_searches_, req_id, "reqMatchingSymbols", Clock::now() + limit, frame_bytes,
               std::nullopt);
}

Result<Subscription<ContractDetails>> Core::contract_details(const std::string& frame_bytes, int req_id,
                                                             std::chrono::milliseconds limit) {
  return keyed(&Core::details_, req_id, "reqContractDetails", Clock::now() + limit, frame_bytes, std::nullopt);
}

Result<Subscription<Position>> Core::positions(std::chrono::milliseconds limit) {
  return shared(&Core::positions_, "reqPositions", limit, request::req_positions(), request::cancel_positions());
}

// Without a cancel frame, the last subscriber leaving does not reset the shared answer.
Result<Subscription<OpenOrdersItem>> Core::all_open_orders(std::chrono::milliseconds limit) {
  return shared(&Core::open_orders_, "reqAllOpenOrders", limit, request::req_all_open_orders(), std::nullopt);
}

// Sends nothing to TWS; it adds a listener for updates the connection receives anyway. Several
// streams can be open at once, each under its own serial.
Result<Subscription<OrderUpdate>> Core::order_updates() {
  auto channel = make_channel<OrderUpdate>("the order-update stream", std::nullopt);
  const auto serial = next_serial_++;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return fail(not_connected_locked());
    // The backlog goes to the first stream alone. The flag stays set when that stream is dropped,
    // so a later one starts empty.
    if (!order_stream_opened_) {
      // What TWS reported before anybody listened (the open orders it sends on connect).
      for (auto& update : order_backlog_.items) channel->push(std::move(update));
      channel->add_dropped(order_backlog_.dropped);
      order_backlog_ = {};
      order_stream_opened_ = true;
    }
    order_streams_[serial] = channel;
  }
  std::weak_ptr<Core> weak = weak_from_this();
  auto drop = [weak, serial] {
    if (auto core = weak.lock()) {
      std::lock_guard lock(core->mutex_);
      core->order_streams_.erase(serial);
    }
  };
  return Subscription<OrderUpdate>(channel, std::move(drop));
}

// Cancels of the same order may overlap: the multimap keeps one entry per call, told apart by
// serial.
Result<Subscription<CancelAnswer>> Core::cancel_order(const std::string& frame_bytes, int order_id,
                                                      std::chrono::milliseconds limit) {
  auto channel = make_channel<CancelAnswer>("cancelOrder", Clock::now() + limit);
  const auto serial = next_serial_++;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return fail(not_connected_locked());
    cancels_.emplace(order_id, std::make_pair(serial, channel));
  }
  std::weak_ptr<Core> weak = weak_from_this();
  auto drop = [weak, order_id, serial] {
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex_);
    for (auto [it, end] = core->cancels_.equal_range(order_id); it != end; ++it) {
      if (it->second.first == serial) {
        core->cancels_.erase(it);
        // The erase invalidates `it`, so the loop must stop here; serials are unique, so there is
        // no second match.
        break;
      }
    }
  };
  Subscription<CancelAnswer> sub(channel, std::move(drop));
  // Cancels travel in the trading lane, unlike the other requests here, which use the default one.
  if (auto sent = send(frame_bytes, Lane::Trading); !sent) {
    channel->fail(sent.error());
    return fail(sent.error());
  }
  return sub;
}

}  // namespace tws::detail
