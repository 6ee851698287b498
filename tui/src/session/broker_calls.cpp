#include "broker_calls.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "keys/trading_gate.hpp"

namespace vornix::tui {

namespace {

// The account and the session whose numbers built a trading call.
struct TradingStamp {
  std::string account;
  std::weak_ptr<core::BrokerHandle> session;
};

// What changed since the call was built, in the words of its refusal;
// nothing when it may go out on this handle now.
std::optional<std::string> changed_since(const TradingStamp& stamp, const core::BrokerHandle& handle) {
  if (stamp.session.lock().get() != &handle) return "the session changed";
  const std::string account = handle.current_account_id();
  if (account != stamp.account) return "the account changed to " + (account.empty() ? "none" : account);
  return std::nullopt;
}

}  // namespace

bool queue_broker_call(App& app, std::string sending, BrokerCall call) {
  if (!app.handle) return false;
  if (!app.broker_calls || app.broker_calls->handle() != app.handle.get()) {
    // A worker left from a session that ended without a disconnect (a test
    // that installs a handle by hand) answers nothing more.
    (void)stop_broker_calls(app);
    try {
      app.broker_calls = std::make_unique<BrokerWorker>(app.handle);
    } catch (const std::system_error& e) {
      app.status = std::string("Broker call failed: ") + e.what();
      return false;
    }
  }
  if (!sending.empty()) app.status = std::move(sending);
  app.broker_calls->queue(std::move(call));
  return true;
}

void show_answer(App& app, AnswerPlace place, std::string text) {
  if (place == AnswerPlace::MessageLog) {
    app.status.log_only(text);
  } else if (place == AnswerPlace::OrderForm && app.mode == Mode::OrderEntry) {
    app.status.log_only(text);
    app.order_entry.message = std::move(text);
  } else {
    app.status = std::move(text);
  }
}

bool queue_trading_call(App& app, TradingCall trading) {
  if (auto refusal = trading_refusal(app)) {
    show_answer(app, trading.place, std::move(*refusal));
    return false;
  }
  TradingStamp stamp{app.state.current_account_id().value_or(""), app.handle};
  std::string sending = std::move(trading.sending);
  return queue_broker_call(
      app, std::move(sending),
      [stamp = std::move(stamp), trading = std::move(trading)](core::BrokerHandle& handle) -> BrokerAnswer {
        if (auto changed = changed_since(stamp, handle)) {
          return [text = "Not sent: " + *changed + " before " + trading.what + " went out", place = trading.place,
                  not_sent = trading.not_sent](App& loop_app) {
            if (not_sent) not_sent(loop_app);
            show_answer(loop_app, place, text);
          };
        }
        return trading.call(handle);
      });
}

std::size_t apply_broker_answers(App& app) {
  if (!app.broker_calls) return 0;
  std::size_t applied = 0;
  // An answer may queue a further call; the receiver stays where it is.
  for (;;) {
    auto answer = app.broker_calls->answers().try_receive();
    if (!answer) {
      // Only a retired worker closes its channel by itself: its thread has
      // ended, so letting it go waits for nothing.
      if (answer.error() == core::ChannelStatus::Closed) app.broker_calls.reset();
      break;
    }
    (*answer)(app);
    ++applied;
    if (!app.broker_calls) break;
  }
  return applied;
}

void settle_broker_calls(App& app) {
  if (!app.broker_calls) return;
  app.broker_calls->wait_idle();
  apply_broker_answers(app);
}

std::size_t retire_broker_calls(App& app) {
  if (app.broker_calls && app.broker_calls->outstanding() > 0) {
    app.handle.reset();  // the worker holds it until it has disconnected it
    return app.broker_calls->retire();
  }
  const std::size_t not_sent = stop_broker_calls(app);
  if (auto handle = std::exchange(app.handle, nullptr)) handle->disconnect();
  return not_sent;
}

std::size_t stop_broker_calls(App& app) {
  if (!app.broker_calls) return 0;
  const std::size_t dropped = app.broker_calls->stop();
  apply_broker_answers(app);
  app.broker_calls.reset();
  return dropped;
}

}  // namespace vornix::tui
