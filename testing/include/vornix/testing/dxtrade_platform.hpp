#pragma once
// The authenticated DXtrade web-client endpoints on a FakeDxtrade, backed by a
// small in-memory platform: accounts with a current one, a counter of placed
// orders, known instruments and short locates. Every endpoint checks the CSRF
// header and the session cookies (403 otherwise) and answers in the
// platform's JSON shapes. The push channel greets each new connection with
// the tracking id and the current account's data (see dxtrade_frames.hpp).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::testing {

struct PlatformAccount {
  std::string id;
  std::optional<bool> paper_money;  // absent: the member is left out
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
};

class DxtradePlatform {
 public:
  // Registers the endpoints and the push greeting on fake.
  explicit DxtradePlatform(FakeDxtrade& fake, DxtradePlatformOptions options = {});

  std::optional<std::string> current_account() const;
  // Number of successful account switches so far.
  int switches() const;

  // From now on, method + path answers with this response (after the
  // authentication check) instead of its normal answer.
  void answer_with(const std::string& method, const std::string& path, Response response);

  // The frames a new push channel connection receives now.
  std::vector<std::string> greeting() const;

 private:
  Response handle(const std::string& method, const std::string& path, const Request& request);
  Response normal_answer(const std::string& key, const Request& request);
  void refresh_greeting();

  FakeDxtrade& fake_;
  DxtradePlatformOptions options_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
  int switches_ = 0;
  int greetings_ = 0;
  int next_order_ = 5001;
  std::map<std::string, Response> overrides_;
};

}  // namespace vornix::testing
