// fake_tws_server: the fake TWS as a program of its own, for end-to-end runs
// of the terminal and for demos. It prints its port (a free one unless --port
// names one) on the first line of
// standard output and serves until it gets SIGTERM, SIGINT or SIGHUP, or its
// parent process ends.
//
//   fake_tws_server [--port N] [--accounts DU1,DU2] [--next-valid-id N]
//                   [--client-ids-in-use 1,2] [--behaviour NAME]
//                   [--server-version N] [--pnl-interval-ms N]
//                   [--fill-market-orders] [--place-answer PLACE]
//                   [--cancel-answer CANCEL] [--request-log FILE]
//                   [--no-live-market-data] [--quote-every-ms N]
//
// NAME is one of normal, silent-at-accept, close-at-accept, close-mid-reply,
// silent-after-handshake, close-mid-message; PLACE one of accept, fill,
// reject, silent; CANCEL one of confirm, status-first, pending-first, notice-only,
// silent.
// --no-live-market-data serves quotes only as delayed data (error 354 to a
// line asked for live). --quote-every-ms moves every symbol's quote by a
// cent (up for a while, then down) every N milliseconds and pushes it to
// the open market data lines.
// P&L is pushed every second unless --pnl-interval-ms says otherwise (0: never). The request log gets one line per
// request received: its fields as a JSON array of strings, message id first.

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "vornix/testing/fake_tws.hpp"

namespace {

using vornix::testing::FakeTws;
using vornix::testing::FakeTwsOptions;
using vornix::testing::TwsBehaviour;
using vornix::testing::TwsCancelAnswer;
using vornix::testing::TwsPlaceAnswer;

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string json_array(const std::vector<std::string>& fields) {
  std::string out = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += i ? ",\"" : "\"";
    for (unsigned char c : fields[i]) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "fake_tws_server: " << problem << "\n";
  std::exit(2);
}

// A whole decimal number from low to high, nothing before or after it.
int whole_number(const std::string& text, const std::string& option, int low, int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    usage(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not \"" + text + "\"");
  }
  return number;
}

constexpr int kMaxInt = std::numeric_limits<int>::max();

template <typename T>
T named(const std::map<std::string, T>& names, const std::string& name, const std::string& option) {
  auto it = names.find(name);
  if (it == names.end()) usage("unknown " + option + " value " + name);
  return it->second;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the parent, so a test that dies cannot leave the server behind.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  FakeTwsOptions options;
  options.pnl_interval = std::chrono::milliseconds(1000);
  std::string request_log;
  std::chrono::milliseconds quote_every{0};
  const std::map<std::string, TwsBehaviour> behaviours = {
      {"normal", TwsBehaviour::Normal},
      {"silent-at-accept", TwsBehaviour::SilentAtAccept},
      {"close-at-accept", TwsBehaviour::CloseAtAccept},
      {"close-mid-reply", TwsBehaviour::CloseMidReply},
      {"silent-after-handshake", TwsBehaviour::SilentAfterHandshake},
      {"close-mid-message", TwsBehaviour::CloseMidMessage},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(whole_number(value(), arg, 0, 65535));
    } else if (arg == "--accounts") {
      auto accounts = split_commas(value());
      options.accounts = accounts;
      if (!accounts.empty()) {
        options.summary = vornix::testing::default_summary(accounts.front());
        options.positions = vornix::testing::default_positions(accounts.front());
        options.orders = vornix::testing::default_orders(accounts.front());
      }
    } else if (arg == "--next-valid-id") {
      options.next_valid_id = whole_number(value(), arg, 0, kMaxInt);
    } else if (arg == "--client-ids-in-use") {
      for (const auto& id : split_commas(value())) options.client_ids_in_use.insert(whole_number(id, arg, 0, kMaxInt));
    } else if (arg == "--behaviour") {
      options.behaviour = named(behaviours, value(), arg);
    } else if (arg == "--place-answer") {
      options.place_answer = named<TwsPlaceAnswer>({{"accept", TwsPlaceAnswer::Accept},
                                                    {"fill", TwsPlaceAnswer::Fill},
                                                    {"reject", TwsPlaceAnswer::Reject},
                                                    {"silent", TwsPlaceAnswer::Silent}},
                                                   value(), arg);
    } else if (arg == "--cancel-answer") {
      options.cancel_answer = named<TwsCancelAnswer>({{"confirm", TwsCancelAnswer::Confirm},
                                                      {"status-first", TwsCancelAnswer::ConfirmStatusFirst},
                                                      {"pending-first", TwsCancelAnswer::PendingThenConfirm},
                                                      {"notice-only", TwsCancelAnswer::NoticeOnly},
                                                      {"silent", TwsCancelAnswer::Silent}},
                                                     value(), arg);
    } else if (arg == "--server-version") {
      options.server_version = whole_number(value(), arg, 0, kMaxInt);
    } else if (arg == "--pnl-interval-ms") {
      options.pnl_interval = std::chrono::milliseconds(whole_number(value(), arg, 0, kMaxInt));
    } else if (arg == "--fill-market-orders") {
      options.fill_market_orders = true;
    } else if (arg == "--no-live-market-data") {
      options.live_market_data = false;
    } else if (arg == "--quote-every-ms") {
      quote_every = std::chrono::milliseconds(whole_number(value(), arg, 10, kMaxInt));
    } else if (arg == "--request-log") {
      request_log = value();
    } else {
      usage("unknown argument " + arg);
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server thread starts
  if (getppid() != parent) return 0;              // the parent was already gone

  std::map<std::string, vornix::testing::TwsQuote> quotes = options.quotes;
  FakeTws server(std::move(options));
  std::cout << server.port() << std::endl;
  auto next_quote = std::chrono::steady_clock::now() + quote_every;
  int quote_steps = 0;

  std::ofstream log;
  if (!request_log.empty()) log.open(request_log, std::ios::app);
  std::size_t logged = 0;
  for (;;) {
    timespec step{0, 50'000'000};
    if (sigtimedwait(&signals, nullptr, &step) > 0) break;
    if (getppid() != parent) break;
    if (quote_every.count() > 0 && std::chrono::steady_clock::now() >= next_quote) {
      next_quote += quote_every;
      const double cent = (quote_steps++ / 20) % 2 == 0 ? 0.01 : -0.01;
      for (auto& [symbol, quote] : quotes) {
        for (auto* price : {&quote.bid, &quote.ask, &quote.last}) {
          if (*price) **price += cent;
        }
        server.push_quote(symbol, quote);
      }
    }
    if (log.is_open()) {
      auto requests = server.requests();
      for (; logged < requests.size(); ++logged) log << json_array(requests[logged].fields) << "\n";
      log.flush();
    }
  }
  return 0;
}
