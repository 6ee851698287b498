/*
 * Stands in for a broker so that session code can run without a network. A test makes a
 * BrokerCalls, shares it with a FakeHandle and later reads there what the handle was asked to do.
 * FakeStreamer passes on the receiving end of a channel whose sender the test keeps, so events
 * arrive just as the test sends them. The free functions build accounts, orders and a state with
 * only the fields they name set.
 */
#pragma once
// A broker as the terminal sees it, built in the test: a handle that counts
// its disconnects and a streamer that hands over a channel the test feeds
// (or fails to start). Orders and accounts are made the same way everywhere.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vornix/core/broker.hpp"
#include "vornix/core/channel.hpp"

namespace vornix::tui::testing {

// Held by shared_ptr, so the record can still be read after the handle that wrote it is gone.
struct BrokerCalls {
  std::atomic<int> disconnects{0};
  // One entry per call, repeats and empty lists included: {"AAPL"} and then {"AAPL", "MSFT"} leave
  // two entries, of sizes 1 and 2. Unlike the counter it is not atomic, so read it only when no
  // subscribe_quotes call can still be running.
  std::vector<std::vector<std::string>> subscriptions;
};

class FakeHandle : public core::BrokerHandle {
 public:
  explicit FakeHandle(std::shared_ptr<BrokerCalls> calls, std::string name = "dxtrade")
      : calls_(std::move(calls)), name_(std::move(name)) {}

  // Trading, lookup and switch requests fail without being recorded, so BrokerCalls cannot show
  // that one was made.
  core::Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                        std::optional<double>, const std::string&, std::optional<std::string>,
                                        std::optional<std::string>) override {
    return core::fail(core::Error::http("not used"));
  }
  core::Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return core::fail(core::Error::http("not used"));
  }
  core::Result<std::string> close_position(const std::string&, const std::string&) override {
    return core::fail(core::Error::http("not used"));
  }
  core::Result<std::vector<core::SymbolSuggest>> search_symbol(const std::string&) override {
    return core::fail(core::Error::http("not used"));
  }
  core::Result<core::Instrument> get_instrument_info(const std::string&) override {
    return core::fail(core::Error::http("not used"));
  }
  core::Result<void> switch_account(const std::string&) override { return core::fail(core::Error::http("not used")); }
  core::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
    calls_->subscriptions.push_back(symbols);
    return {};
  }
  std::string broker_name() const override { return name_; }
  // Empty whatever the state holds; a test that needs a current account sets it in the AppState.
  std::string current_account_id() const override { return ""; }
  void disconnect() override { ++calls_->disconnects; }

 private:
  std::shared_ptr<BrokerCalls> calls_;
  std::string name_;
};

// start() hands over the receiving end made at construction, or fails.
class FakeStreamer : public core::BrokerStreamer {
 public:
  explicit FakeStreamer(core::EventReceiver receiver) : receiver_(std::move(receiver)) {}
  explicit FakeStreamer(core::Error error) : error_(std::move(error)) {}

  core::Result<core::EventReceiver> start() override {
    // Checked first because receiver_ is empty when the streamer was built from an error. The
    // error is copied, so a repeated start fails the same way.
    if (error_) return core::fail(*error_);
    // Moves the receiver out, so a streamer can be started successfully only once.
    return std::move(*receiver_);
  }

 private:
  std::optional<core::EventReceiver> receiver_;
  std::optional<core::Error> error_;
};

inline core::Account account(std::string id, std::optional<bool> paper = true) {
  core::Account a;
  a.id = std::move(id);
  a.paper_money = paper;
  return a;
}

// Fills the fields directly instead of applying an Accounts event; the listed and the current
// account are separate, equal objects.
inline core::AppState state_with_account(const std::string& id) {
  core::AppState state;
  state.accounts = {account(id)};
  state.current_account = account(id);
  return state;
}

// Either id may be std::nullopt, for orders that lack one.
inline core::Order order(std::optional<std::string> order_id, std::optional<std::string> chain_id,
                         std::string status = "WORKING", std::string instrument = "AAPL") {
  core::Order o;
  o.order_id = std::move(order_id);
  o.order_chain_id = std::move(chain_id);
  o.status = std::move(status);
  o.instrument = std::move(instrument);
  return o;
}

}  // namespace vornix::tui::testing
