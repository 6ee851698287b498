#include "broker_calls.hpp"

#include <memory>
#include <system_error>
#include <utility>

namespace vornix::tui {

void queue_broker_call(App& app, std::string sending, BrokerCall call) {
  if (!app.handle) return;
  if (!app.broker_calls || app.broker_calls->handle() != app.handle.get()) {
    // A worker left from a session that ended without a disconnect (a test
    // that installs a handle by hand) answers nothing more.
    (void)stop_broker_calls(app);
    try {
      app.broker_calls = std::make_unique<BrokerWorker>(app.handle);
    } catch (const std::system_error& e) {
      app.status = std::string("Broker call failed: ") + e.what();
      return;
    }
  }
  if (!sending.empty()) app.status = std::move(sending);
  app.broker_calls->queue(std::move(call));
}

void queue_status_call(App& app, std::string sending, std::function<std::string(core::BrokerHandle&)> call) {
  queue_broker_call(app, std::move(sending), [call = std::move(call)](core::BrokerHandle& handle) -> BrokerAnswer {
    return [text = call(handle)](App& loop_app) { loop_app.status = text; };
  });
}

void subscribe_quotes(App& app, const std::string& symbol) {
  queue_broker_call(app, "", [symbol](core::BrokerHandle& handle) -> BrokerAnswer {
    (void)handle.subscribe_quotes({symbol});
    return nullptr;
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
