/*
 * Answers a fixed set of DXtrade web API requests with canned or lightly computed replies and
 * keeps the push greeting in step with the current account. The constructor registers one route
 * per endpoint on the fake server; a routed request enters handle(), which prefers a scripted
 * answer and otherwise falls back to normal_answer(). A successful account switch changes the
 * current account and the switch count, from which the greeting is then rebuilt. mutex_ guards
 * that state, the order counter and the scripted answers.
 */
#include "vornix/testing/dxtrade_platform.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vornix/testing/dxtrade_frames.hpp"

namespace vornix::testing {

namespace {
using nlohmann::json;
namespace frames = dxtrade_frames;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query value in one pass: "BRK%2FB" becomes "BRK/B" and '+' becomes a space. A '%'
// without two hex digits after it is copied as it stands, so malformed input is not an error.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Finds the first parameter called name in the request target and decodes its value; names are
// compared undecoded. A missing parameter gives nullopt, while "?text" and "?text=" both give an
// empty string.
std::optional<std::string> query_value(const Request& request, std::string_view name) {
  std::string_view query = request.target;
  const auto start = query.find('?');
  if (start == std::string_view::npos) return std::nullopt;
  query.remove_prefix(start + 1);
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto item = query.substr(0, end);
    const auto eq = item.find('=');
    if (item.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(item.substr(eq + 1));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

struct KnownInstrument {
  std::int64_t id;
  const char* symbol;
  const char* description;
};
constexpr KnownInstrument instruments[] = {
    {1001, "AAPL", "Apple Inc."},
    {1002, "AMZN", "Amazon.com Inc."},
    {1003, "BRK/B", "Berkshire Hathaway Inc. Class B"},
};

// Each pair joined by a space is a key that normal_answer() compares against. An entry added here
// without a branch there is routed but answered with 404.
const std::vector<std::pair<std::string, std::string>> endpoints = {
    {"POST", "/api/prospectiveMetrics/orders/single"},
    {"POST", "/api/orders/single"},
    {"DELETE", "/api/orders/cancel"},
    {"POST", "/api/positions/close"},
    {"GET", "/api/suggest"},
    {"GET", "/api/instruments/info"},
    {"PUT", "/api/instruments/subscribeInstrumentSymbols"},
    {"PUT", "/api/marketdata"},
    {"POST", "/api/orders/historyToOrders"},
    {"POST", "/api/accounts/switch"},
    {"POST", "/api/shortlocate/issue"},
    {"POST", "/api/shortlocate/accept"},
    {"POST", "/api/shortlocate/decline"},
};
}  // namespace

// current_ is read from options_ because the parameter has been moved from by then, so options_
// has to be declared before current_ in the class.
DxtradePlatform::DxtradePlatform(FakeDxtrade& fake, DxtradePlatformOptions options)
    : fake_(fake), options_(std::move(options)), current_(options_.current_account) {
  for (const auto& [method, path] : endpoints) {
    // The handler copies method and path but holds a bare this, so the platform must outlive any
    // request the server may still route to it.
    fake_.route_authenticated(method, path, [this, method, path](const Request& request) {
      return handle(method, path, request);
    });
  }
  refresh_greeting();
}

std::optional<std::string> DxtradePlatform::current_account() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int DxtradePlatform::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

// The scripted answer wins over the normal one for later requests, and a second call for the same
// key replaces it. The path must be spelled as in endpoints, without a query string.
void DxtradePlatform::answer_with(const std::string& method, const std::string& path,
                                  Response response) {
  std::lock_guard lock(mutex_);
  overrides_[method + " " + path] = std::move(response);
}

// Takes mutex_ itself, so callers must have released it. Without a current account, the metrics,
// positions and orders frames are left out.
std::vector<std::string> DxtradePlatform::greeting() const {
  std::lock_guard lock(mutex_);
  const auto& ids = options_.tracking_ids;
  std::vector<std::string> out;
  // Each switch moves on to the next tracking id until the last, which is then reused: with two
  // ids, no switch picks the first and one or more the second. The empty() test keeps size() - 1
  // from wrapping around.
  if (!ids.empty()) out.push_back(frames::tracking(ids[std::min<std::size_t>(switches_, ids.size() - 1)]));
  if (options_.greet_with_accounts) {
    std::vector<json> available;
    json current = nullptr;
    for (const auto& account : options_.accounts) {
      available.push_back(frames::account_json(account.id, account.paper_money));
      if (current_ == account.id) current = available.back();
    }
    out.push_back(frames::accounts(current, available));
  }
  if (current_) {
    // The amount follows the switch count, which makes greetings distinguishable: 10000 at first,
    // 12000 after two switches.
    out.push_back(frames::metrics(*current_, 10000.0 + 1000.0 * switches_));
    out.push_back(frames::positions(
        *current_, json::array({{{"uid", "P-" + *current_},
                                 {"accountId", *current_},
                                 {"positionKey", {{"instrumentId", 1001}, {"positionCode", "PC-1"}}},
                                 {"quantity", 100},
                                 {"symbol", "AAPL"}}})));
    out.push_back(frames::orders(*current_, json::array({{{"orderId", 7001},
                                                          {"orderChainId", 7001},
                                                          {"version", 1},
                                                          {"status", "WORKING"},
                                                          {"instrument", "AAPL"},
                                                          {"quantity", -10},
                                                          {"timeInForce", "DAY"}}})));
  }
  return out;
}

void DxtradePlatform::refresh_greeting() { fake_.set_push_greeting(greeting()); }

Response DxtradePlatform::handle(const std::string& method, const std::string& path,
                                 const Request& request) {
  const std::string key = method + " " + path;
  {
    std::lock_guard lock(mutex_);
    // The answer is copied out while the lock is held. The block ends before normal_answer() is
    // called, since that locks mutex_ itself for some requests.
    if (const auto found = overrides_.find(key); found != overrides_.end()) return found->second;
  }
  return normal_answer(key, request);
}

Response DxtradePlatform::normal_answer(const std::string& key, const Request& request) {
  if (key == "POST /api/prospectiveMetrics/orders/single") {
    return Response::json(R"({"margin":{"initialMargin":1234.5,"maintenanceMargin":987.0}})");
  }
  if (key == "POST /api/orders/single") {
    // With exceptions turned off, a malformed body parses to a discarded value, which is not an
    // object; the order still gets an id, only without the echoed requestId.
    const auto body = json::parse(request.body, nullptr, false);
    std::lock_guard lock(mutex_);
    json answer{{"orderId", next_order_++}};
    if (body.is_object() && body.contains("requestId")) answer["requestId"] = body["requestId"];
    return Response::json(answer.dump());
  }
  if (key == "DELETE /api/orders/cancel") {
    return Response::json(json{{"orderChainId", query_value(request, "orderChainId").value_or("")},
                               {"status", "CANCEL_PENDING"}}.dump());
  }
  if (key == "POST /api/positions/close") return Response::json(R"({"status":"accepted"})");
  if (key == "GET /api/suggest") {
    const auto text = query_value(request, "text").value_or("");
    json suggests = json::array();
    for (const auto& instrument : instruments) {
      // Case-sensitive prefix match: "A" finds AAPL and AMZN, and a request without text finds
      // every instrument.
      if (std::string_view(instrument.symbol).starts_with(text)) {
        suggests.push_back({{"id", instrument.id},
                            {"name", instrument.symbol},
                            {"description", instrument.description},
                            {"type", "STOCK"},
                            {"exchange", "XNAS"}});
      }
    }
    return Response::json(json{{"suggests", suggests}}.dump());
  }
  if (key == "GET /api/instruments/info") {
    const auto symbol = query_value(request, "symbol").value_or("");
    for (const auto& instrument : instruments) {
      if (symbol == instrument.symbol) {
        return Response::json(json{{"id", instrument.id},
                                   {"symbol", instrument.symbol},
                                   {"description", instrument.description},
                                   {"type", "STOCK"},
                                   {"currency", "USD"},
                                   {"precision", 2},
                                   {"lotSize", 1.0},
                                   {"priceIncrement", 0.01},
                                   {"open", true}}.dump());
      }
    }
    return Response::text(404, "unknown symbol " + symbol);
  }
  if (key == "PUT /api/instruments/subscribeInstrumentSymbols" || key == "PUT /api/marketdata") {
    return Response::json("{}");
  }
  if (key == "POST /api/orders/historyToOrders") return Response::text(200, "");
  if (key == "POST /api/accounts/switch") {
    const auto id = query_value(request, "accountId").value_or("");
    {
      std::lock_guard lock(mutex_);
      const bool known = std::ranges::any_of(options_.accounts, [&](auto& a) { return a.id == id; });
      // An unknown id returns before anything changes, so the account, the count and the greeting
      // stay as they were.
      if (!known) return Response::json(json{{"error", "unknown account " + id}}.dump(), 400);
      current_ = id;
      ++switches_;
    }
    // greeting() locks mutex_ again, so the block above has to close first. The new greeting is
    // set before the answer is returned.
    refresh_greeting();
    Response answer = Response::json("{}");
    answer.headers.emplace_back("Set-Cookie", "dx-account=" + id + "; Path=/");
    return answer;
  }
  if (key == "POST /api/shortlocate/issue") return Response::json(R"({"locateId":"SL-1"})");
  if (key == "POST /api/shortlocate/accept" || key == "POST /api/shortlocate/decline") {
    const auto id = query_value(request, "locateId").value_or("");
    // Only the id that the issue request hands out is accepted. Nothing is remembered, so accept
    // works without an earlier issue and can be repeated.
    if (id != "SL-1") return Response::text(404, "locate not found: " + id);
    return Response::json(R"({"status":"OK"})");
  }
  return Response::text(404, "not found");
}

}  // namespace vornix::testing
