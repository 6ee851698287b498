#pragma once
// The authenticated DXtrade web-client endpoints on a DxtradeServer, backed by a
// small in-memory platform: accounts with a current one, a counter of placed
// orders, known instruments and short locates. Every endpoint checks the CSRF
// header and the session cookies (403 otherwise) and answers in the
// platform's JSON shapes. The push channel greets each new connection with
// the tracking id and the current account's data (see dxtrade_frames.hpp).
//
// With paper trading on, the platform is a working broker (the demo broker
// runs it on its own, tests script it): the orders, positions and metrics
// come from a PaperBook whose market walks several times a second. Orders,
// cancels and closes go through the book's matching rules; after every
// change the platform pushes the account's ORDERS, POSITIONS and
// ACCOUNT_METRICS (and a TRADE per fill), after every market step a QUOTE
// of every instrument; the greeting carries the accounts, the instruments,
// the current account's data and the quotes. Pushes leave from a thread of
// the platform's own, in the order the changes happened.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vornix/sim/dxtrade_server.hpp"
#include "vornix/sim/paper_book.hpp"

namespace vornix::sim {

struct PlatformAccount {
  std::string id;
  std::optional<bool> paper_money;  // absent: the member is left out
};

struct PaperTradingOptions {
  // The market's random walk starts from this seed: the same seed and the
  // same steps give the same quotes.
  std::uint64_t seed = 1;
  // How often the market takes a step and pushes its quotes; zero: only
  // when step_market() is called.
  std::chrono::milliseconds step_every{250};
  // The current account's metrics follow the market every n-th step.
  int metrics_every_steps = 4;
};

struct DxtradePlatformOptions {
  std::vector<PlatformAccount> accounts = {{"DEMO-1", true}, {"DEMO-2", true}, {"LIVE-1", false}};
  // The account the server makes current at login; absent: none.
  std::optional<std::string> current_account = "DEMO-1";
  // Tracking id announced by the n-th push channel (the last one repeats).
  std::vector<std::string> tracking_ids = {"6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c",
                                           "0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D"};
  // Whether the greeting includes the ACCOUNTS message.
  bool greet_with_accounts = true;
  // Absent: the canned answers above, and no pushes beyond the greeting.
  std::optional<PaperTradingOptions> paper_trading;
};

class DxtradePlatform {
 public:
  // Registers the endpoints and the push greeting on server.
  explicit DxtradePlatform(DxtradeServer& server, DxtradePlatformOptions options = {});
  ~DxtradePlatform();
  DxtradePlatform(const DxtradePlatform&) = delete;
  DxtradePlatform& operator=(const DxtradePlatform&) = delete;

  std::optional<std::string> current_account() const;
  // Number of successful account switches so far.
  int switches() const;

  // From now on, method + path answers with this response (after the
  // authentication check) instead of its normal answer.
  void answer_with(const std::string& method, const std::string& path, Response response);

  // The frames a new push channel connection receives now.
  std::vector<std::string> greeting() const;

  // Paper trading only (no effect, or an empty book, without it).
  // One market step, as the timer takes it.
  void step_market();
  // Moves one quote, then fills the resting orders it reaches.
  std::expected<void, std::string> set_quote(const std::string& symbol, double bid, double ask);
  // A copy of the book as it is now.
  std::optional<PaperBook> paper_book() const;
  // Waits (bounded) until every change so far has been pushed.
  bool wait_until_pushed(std::chrono::seconds limit = std::chrono::seconds(10)) const;
  // Stops the market and the push thread (the destructor does it too). A
  // program that ends the server before the platform calls it first, so
  // that no push goes to a server that is gone and no request reaches a
  // platform that is gone.
  void stop_pushing();

 private:
  Response handle(const std::string& method, const std::string& path, const Request& request);
  Response normal_answer(const std::string& key, const Request& request);
  std::optional<Response> paper_answer(const std::string& key, const Request& request);
  std::vector<std::string> greeting_locked() const;
  void refresh_greeting();
  // Queues the frames of what the book changed, and refreshes the greeting.
  void publish_locked(bool with_quotes);
  void account_frames_locked(const std::string& account, std::vector<std::string>& out) const;
  void push_loop();

  DxtradeServer& server_;
  DxtradePlatformOptions options_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
  int switches_ = 0;
  int greetings_ = 0;
  int next_order_ = 5001;
  std::map<std::string, Response> overrides_;

  std::unique_ptr<PaperBook> book_;
  int steps_ = 0;
  // Frames waiting for the push thread; pushes cannot leave from a request
  // handler, which runs on the server's own thread.
  mutable std::condition_variable outbox_changed_;
  std::deque<std::string> outbox_;
  bool pushing_ = false;
  bool stopping_ = false;
  std::thread pusher_;
};

}  // namespace vornix::sim
