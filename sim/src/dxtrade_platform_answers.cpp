// The platform's answers to the authenticated endpoints: the canned ones,
// and with paper trading on, the book's.

#include "vornix/sim/dxtrade_platform.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "vornix/sim/dxtrade_frames.hpp"

namespace vornix::sim {

namespace {
using nlohmann::json;
namespace frames = dxtrade_frames;

// Returns -1 for a character that is no hex digit, so that 0 stays a valid result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass: "BRK%2FB" becomes "BRK/B", as 2 * 16 + 15 is 47, the code of the slash. A
// cut-off or malformed escape such as "%4" or "%zz" stays as it is, and a plus sign turns into a
// space.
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

// Returns the first parameter of that name. A name without "=" gives an empty string, while a
// missing one gives nullopt. The query is split before the value is decoded, so "text=A%26B"
// yields "A&B" and not two items. Names are compared undecoded.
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

// Serves the suggest and info endpoints only while paper trading is off; otherwise the book's
// instruments are used.
struct KnownInstrument {
  std::int64_t id;
  const char* symbol;
  const char* description;
};
// The canned greeting holds a position in instrument 1001 with symbol AAPL, so that pair has to
// stay the same in both places.
constexpr KnownInstrument instruments[] = {
    {1001, "AAPL", "Apple Inc."},
    {1002, "AMZN", "Amazon.com Inc."},
    {1003, "BRK/B", "Berkshire Hathaway Inc. Class B"},
};

}  // namespace

// Called without mutex_, which the branches below lock where they touch shared state.
Response DxtradePlatform::normal_answer(const std::string& key, const Request& request) {
  if (book_) {
    // The book goes first. It returns nullopt for endpoints it does not cover, such as
    // subscriptions and short locates, and these fall through to the canned answers.
    if (auto answer = paper_answer(key, request)) return *std::move(answer);
  }
  if (key == "POST /api/prospectiveMetrics/orders/single") {
    return Response::json(R"({"margin":{"initialMargin":1234.5,"maintenanceMargin":987.0}})");
  }
  if (key == "POST /api/orders/single") {
    // With exceptions turned off, bad JSON gives a discarded value that is no object. The canned
    // endpoint then still accepts the order and only omits the requestId.
    const auto body = json::parse(request.body, nullptr, false);
    std::lock_guard lock(mutex_);
    // The counter is shared, so it is advanced under the lock to keep order ids distinct.
    json answer{{"orderId", next_order_++}};
    if (body.is_object() && body.contains("requestId")) answer["requestId"] = body["requestId"];
    return Response::json(answer.dump());
  }
  if (key == "DELETE /api/orders/cancel") {
    // No order is looked up: whatever id was sent comes back, as an empty string if there was
    // none.
    return Response::json(json{{"orderChainId", query_value(request, "orderChainId").value_or("")},
                               {"status", "CANCEL_PENDING"}}.dump());
  }
  if (key == "POST /api/positions/close") return Response::json(R"({"status":"accepted"})");
  if (key == "GET /api/suggest") {
    const auto text = query_value(request, "text").value_or("");
    json suggests = json::array();
    for (const auto& instrument : instruments) {
      // A case-sensitive prefix match: "A" finds AAPL and AMZN, "a" finds nothing, and an empty or
      // missing text lists the whole table.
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
    // Nothing is recorded about the subscription; the pushed quotes do not depend on it.
    return Response::json("{}");
  }
  if (key == "POST /api/orders/historyToOrders") return Response::text(200, "");
  if (key == "POST /api/accounts/switch") {
    const auto id = query_value(request, "accountId").value_or("");
    {
      std::lock_guard lock(mutex_);
      const bool known = std::ranges::any_of(options_.accounts, [&](auto& a) { return a.id == id; });
      // Refused before anything changes, so the current account and the switch count stay as they
      // were.
      if (!known) return Response::json(json{{"error", "unknown account " + id}}.dump(), 400);
      current_ = id;
      ++switches_;
    }
    // Runs after the inner scope has released mutex_, because building the greeting locks it
    // again. Only the greeting changes here; unlike the paper answer, nothing is pushed to
    // connections already open.
    refresh_greeting();
    Response answer = Response::json("{}");
    answer.headers.emplace_back("Set-Cookie", "dx-account=" + id + "; Path=/");
    return answer;
  }
  // This is the one id that the accept and decline answers below recognise.
  if (key == "POST /api/shortlocate/issue") return Response::json(R"({"locateId":"SL-1"})");
  if (key == "POST /api/shortlocate/accept" || key == "POST /api/shortlocate/decline") {
    const auto id = query_value(request, "locateId").value_or("");
    if (id != "SL-1") return Response::text(404, "locate not found: " + id);
    return Response::json(R"({"status":"OK"})");
  }
  return Response::text(404, "not found");
}

// Answers from the book, which must exist. Each branch reads the request first and then holds
// mutex_ while it uses the book, as the pusher thread may be stepping the market meanwhile.
// Branches that change orders or positions publish before they let go of the lock, so the frames
// they queue show exactly that change.
std::optional<Response> DxtradePlatform::paper_answer(const std::string& key, const Request& request) {
  if (key == "POST /api/prospectiveMetrics/orders/single") {
    // The margin the order would take: half its value (a buy at the ask, a
    // sell at the bid, a limit order at its limit).
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return Response::text(400, "the order is not a JSON object");
    std::string symbol;
    if (body.contains("legs") && body["legs"].is_array() && !body["legs"].empty() && body["legs"][0].is_object())
      symbol = body["legs"][0].value("symbol", "");
    // The sign is dropped because the side gives the direction. A missing quantity counts as 0 and
    // yields a margin of 0.
    const double quantity = body.contains("quantity") && body["quantity"].is_number()
                                ? std::fabs(body["quantity"].get<double>()) : 0.0;
    std::lock_guard lock(mutex_);
    const PaperInstrument* instrument = book_->instrument(symbol);
    if (instrument == nullptr) return Response::text(400, "unknown symbol \"" + symbol + "\"");
    // Any side other than BUY is priced as a sell, at the bid.
    const bool buy = body.value("orderSide", "") == "BUY";
    double price = static_cast<double>(buy ? instrument->ask_cents : instrument->bid_cents) / 100.0;
    if (body.contains("limitPrice") && body["limitPrice"].is_number()) price = body["limitPrice"].get<double>();
    const double value = quantity * price;
    // Multiplying by 50, rounding and dividing by 100 gives half the value in whole cents; 25
    // gives a quarter. For 3 shares at 10.25 the value is 30.75: 1537.5 rounds to 1538, so 15.38
    // initially, and 768.75 to 769, so 7.69 for maintenance.
    return Response::json(json{{"margin", {{"initialMargin", std::round(value * 50.0) / 100.0},
                                           {"maintenanceMargin", std::round(value * 25.0) / 100.0}}}}.dump());
  }
  if (key == "POST /api/orders/single") {
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return Response::text(400, "the order is not a JSON object");
    OrderTicket ticket;
    // Missing or non-string fields become empty strings, which leaves it to the book to refuse a
    // bad account, symbol, side or type with its own reason. contains() is false on anything but
    // an object, so an odd leg does no harm.
    const auto text = [&](const json& from, const char* name) {
      return from.contains(name) && from[name].is_string() ? from[name].get<std::string>() : std::string();
    };
    ticket.account = text(body, "accountId");
    if (body.contains("legs") && body["legs"].is_array() && !body["legs"].empty())
      ticket.symbol = text(body["legs"][0], "symbol");
    ticket.side = text(body, "orderSide");
    ticket.type = text(body, "orderType");
    ticket.time_in_force = text(body, "timeInForce");
    if (body.contains("quantity") && body["quantity"].is_number())
      ticket.quantity = std::fabs(body["quantity"].get<double>());
    if (body.contains("limitPrice") && body["limitPrice"].is_number())
      ticket.limit_price = body["limitPrice"].get<double>();
    std::lock_guard lock(mutex_);
    // An order that names no account goes to the current one. If there is none either, the book
    // refuses the empty id as unknown.
    if (ticket.account.empty() && current_) ticket.account = *current_;
    const auto placed = book_->place(ticket);
    if (!placed) return Response::text(400, "Order refused: " + placed.error());
    // The order moved no quotes, so only the changed account's frames and any trade prints are
    // queued. A refused order returns above and publishes nothing.
    publish_locked(false);
    json answer{{"orderId", *placed}};
    if (body.contains("requestId")) answer["requestId"] = body["requestId"];
    return Response::json(answer.dump());
  }
  if (key == "DELETE /api/orders/cancel") {
    const auto chain = query_value(request, "orderChainId").value_or("");
    std::lock_guard lock(mutex_);
    // The account must be in the query; unlike placing and closing, there is no fallback to the
    // current one.
    const auto cancelled = book_->cancel(query_value(request, "accountId").value_or(""), chain);
    if (!cancelled) return Response::text(400, "Cancel refused: " + cancelled.error());
    publish_locked(false);
    // The book cancels at once, hence the final status here where the canned answer says
    // CANCEL_PENDING.
    return Response::json(json{{"orderChainId", chain}, {"status", "CANCELLED"}}.dump());
  }
  if (key == "POST /api/positions/close") {
    const auto body = json::parse(request.body, nullptr, false);
    const json position_key = body.is_object() && body.contains("positionKey") ? body["positionKey"] : json::object();
    // Reads one string of the position key, empty when the key or the member is absent or of
    // another type.
    const auto member = [&](const char* name) {
      return position_key.is_object() && position_key.contains(name) && position_key[name].is_string()
                 ? position_key[name].get<std::string>()
                 : std::string();
    };
    std::lock_guard lock(mutex_);
    std::string account = member("accountId");
    if (account.empty() && current_) account = *current_;
    auto closed = book_->close(account, member("positionCode"));
    // The symbol is a second try, made only if the code was refused and a symbol was sent. If this
    // fails as well, its reason replaces the first one in the answer below.
    if (!closed && !member("symbol").empty()) closed = book_->close(account, member("symbol"));
    if (!closed) return Response::text(400, "Close refused: " + closed.error());
    publish_locked(false);
    // orderId is the market order that closed the position, not the order that opened it.
    return Response::json(json{{"status", "accepted"}, {"orderId", *closed}}.dump());
  }
  if (key == "GET /api/suggest") {
    const auto text = query_value(request, "text").value_or("");
    json suggests = json::array();
    // The lock covers the whole loop, which walks the book's own list rather than a copy.
    std::lock_guard lock(mutex_);
    for (const auto& instrument : book_->instruments()) {
      if (instrument.symbol.starts_with(text)) {
        suggests.push_back({{"id", instrument.id}, {"name", instrument.symbol},
                            {"description", instrument.description}, {"type", "STOCK"}});
      }
    }
    return Response::json(json{{"suggests", suggests}}.dump());
  }
  if (key == "GET /api/instruments/info") {
    const auto symbol = query_value(request, "symbol").value_or("");
    std::lock_guard lock(mutex_);
    if (const auto* instrument = book_->instrument(symbol))
      return Response::json(PaperBook::instrument_json(*instrument).dump());
    return Response::text(404, "unknown symbol " + symbol);
  }
  if (key == "POST /api/orders/historyToOrders") {
    std::lock_guard lock(mutex_);
    if (current_) {
      // The orders travel over the push channel while the HTTP body stays empty. They are queued
      // directly, since nothing in the book changed and the greeting still holds. Without a
      // current account the request succeeds and queues nothing.
      outbox_.push_back(frames::orders(*current_, book_->orders_json(*current_)));
      outbox_changed_.notify_all();
    }
    return Response::text(200, "");
  }
  if (key == "POST /api/accounts/switch") {
    const auto id = query_value(request, "accountId").value_or("");
    std::lock_guard lock(mutex_);
    // The lookup comes before any assignment, so an unknown id leaves the platform on its old
    // account.
    if (book_->account(id) == nullptr) return Response::json(json{{"error", "unknown account " + id}}.dump(), 400);
    current_ = id;
    ++switches_;
    // The platform tells the open push channel about the new account.
    std::vector<std::string> frames_out{frames::account_switched(id)};
    // Built after current_ and switches_ have moved, because both the account data and the
    // tracking id are chosen from them. The lock is already held, hence the _locked form.
    const auto greeting_now = greeting_locked();
    // The greeting minus its tracking id: accounts, instruments, the new
    // account's data and the quotes.
    frames_out.insert(frames_out.end(), greeting_now.begin() + (options_.tracking_ids.empty() ? 0 : 1),
                      greeting_now.end());
    // With tracking ids and account greetings on, the greeting has seven frames: tracking,
    // accounts, instruments, orders, positions, metrics and quotes. The open channel gets the
    // switch notice and the last six, while the server keeps all seven as its new greeting.
    for (auto& frame_text : frames_out) outbox_.push_back(std::move(frame_text));
    server_.set_push_greeting(greeting_now);
    outbox_changed_.notify_all();
    Response answer = Response::json("{}");
    answer.headers.emplace_back("Set-Cookie", "dx-account=" + id + "; Path=/");
    return answer;
  }
  // Not an error: it sends normal_answer() on to the canned answers.
  return std::nullopt;
}

}  // namespace vornix::sim
