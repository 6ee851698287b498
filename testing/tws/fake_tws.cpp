#include "vornix/testing/fake_tws.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornix::testing {

namespace frames = tws_frames;
namespace rid = tws_request_id;
using Clock = std::chrono::steady_clock;

namespace {

// A write to a client that does not read gives up after this long and closes
// the connection, so that no push and no answer can hang a test.
constexpr auto write_limit = std::chrono::seconds(3);
// A connection the server has closed for writing is kept this long for the
// client's own close before the socket is released.
constexpr auto close_grace = std::chrono::seconds(1);
// Longest handshake version text the server accepts.
constexpr std::uint32_t max_handshake_text = 4096;

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint32_t read_be32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Printable ASCII plus TAB, LF and CR: what official clients let through.
bool printable(std::string_view field) {
  return std::ranges::all_of(field, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b <= 126) || b == '\t' || b == '\n' || b == '\r';
  });
}

// Field counts of the requests a terminal sends, at server version 193.
std::optional<std::size_t> expected_field_count(int message_id) {
  switch (message_id) {
    case rid::start_api: return 4;
    case rid::req_ids: return 3;
    case rid::req_managed_accts: return 2;
    case rid::req_account_summary: return 5;
    case rid::cancel_account_summary: return 3;
    case rid::req_positions: return 2;
    case rid::cancel_positions: return 2;
    case rid::req_all_open_orders: return 2;
    case rid::req_pnl: return 4;
    case rid::cancel_pnl: return 2;
    case rid::req_matching_symbols: return 3;
    case rid::req_contract_details: return 19;
    case rid::place_order: return 118;
    case rid::cancel_order: return 5;
    case rid::req_mkt_data: return 20;
    case rid::cancel_mkt_data: return 3;
    case rid::req_market_data_type: return 3;
    default: return std::nullopt;
  }
}

std::string now_exec_time() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S UTC", &utc);
  return text;
}

struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
  TwsBehaviour behaviour = TwsBehaviour::Normal;
  std::string input;
  bool handshake_done = false;
  bool mute = false;     // answers nothing (a silent server)
  bool started = false;  // startApi received
  bool ready = false;    // startApi answered: pushes go here
  bool closing = false;  // closed for writing; released after the grace time
  Clock::time_point closing_since;
  int client_id = 0;
  bool positions_active = false;
  std::set<int> summaries;
  std::set<int> pnls;
  int market_data_type = 1;                 // as the last reqMarketDataType asked
  std::map<int, std::string> market_lines;  // ticker id -> symbol
};

// The tick types of a quote: bid, ask, last and the day's volume, live and delayed.
constexpr int kBidTick = 1, kAskTick = 2, kLastTick = 4, kVolumeTick = 8;
int delayed_tick(int live) {
  switch (live) {
    case kBidTick: return 66;
    case kAskTick: return 67;
    case kLastTick: return 68;
    default: return 74;  // volume
  }
}

}  // namespace

struct FakeTws::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeTwsOptions options;
  bool silent = false;
  std::map<int, TwsRequestHandler> handlers;

  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::map<std::uint64_t, Connection> connections;
  std::uint64_t accepted = 0;

  std::vector<TwsRequest> log;
  std::vector<std::string> handshakes;
  std::vector<int> client_ids;
  std::vector<std::string> protocol_errors;

  int highest_order_id = 0;
  std::int64_t next_perm_id = 123456789;
  std::uint32_t next_exec = 0x6543a1b2;
  Clock::time_point next_pnl_push;

  std::atomic<bool> stop{false};
  std::thread thread;

  // ---- all below run with mutex held

  void wake() {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_write, &byte, 1);
  }

  void problem(std::string text) {
    protocol_errors.push_back(std::move(text));
    changed.notify_all();
  }

  void begin_close(Connection& c) {
    if (c.closing) return;
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    c.closing_since = Clock::now();
    changed.notify_all();
    wake();
  }

  // Writes all bytes within write_limit, or closes the connection.
  bool write(Connection& c, std::string_view bytes) {
    if (c.closing) return false;
    const auto deadline = Clock::now() + write_limit;
    while (!bytes.empty()) {
      auto n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A client that does not read: wait in short steps, so that a
        // stopping server does not wait out the whole limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || stop.load()) break;
        pollfd p{c.fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
        continue;
      }
      break;
    }
    if (!bytes.empty()) {
      begin_close(c);
      return false;
    }
    return true;
  }

  bool send(Connection& c, const TwsFields& fields) { return write(c, frames::frame(fields)); }

  bool open(const Connection& c) const { return !c.closing; }

  template <typename Pick>
  std::size_t send_to(const TwsFields& fields, Pick pick) {
    std::size_t reached = 0;
    const auto bytes = frames::frame(fields);
    for (auto& [id, c] : connections)
      if (open(c) && c.ready && pick(c) && write(c, bytes)) ++reached;
    return reached;
  }

  std::size_t send_to_ready(const std::vector<TwsFields>& messages) {
    std::size_t reached = 0;
    for (auto& [id, c] : connections) {
      if (!open(c) || !c.ready) continue;
      bool all = true;
      for (const auto& m : messages) all = send(c, m) && all;
      if (all) ++reached;
    }
    return reached;
  }

  TwsOrder* find_order(int order_id) {
    for (auto& o : options.orders)
      if (o.order_id == order_id) return &o;
    return nullptr;
  }

  TwsOrder& upsert_order(const TwsOrder& order) {
    if (auto* existing = find_order(order.order_id)) {
      *existing = order;
      return *existing;
    }
    options.orders.push_back(order);
    highest_order_id = std::max(highest_order_id, order.order_id);
    return options.orders.back();
  }

  TwsPosition& upsert_position(const TwsPosition& position) {
    for (auto& p : options.positions)
      if (p.account == position.account && p.con_id == position.con_id && p.symbol == position.symbol) {
        p = position;
        return p;
      }
    options.positions.push_back(position);
    return options.positions.back();
  }

  const TwsContractDetails* contract_of(const std::string& symbol) const {
    for (const auto& d : options.contracts)
      if (d.symbol == symbol) return &d;
    return nullptr;
  }

  double price_of(const TwsOrder& o) const {
    if (o.limit_price) return *o.limit_price;
    auto it = options.prices.find(o.symbol);
    return it == options.prices.end() ? 100.0 : it->second;
  }

  int next_id() const { return std::max(options.next_valid_id, highest_order_id + 1); }

  // The messages of one fill of order o; the order and the position change.
  std::vector<TwsFields> fill(TwsOrder& o, double price, double quantity) {
    const double before = o.filled;
    o.filled += quantity;
    o.avg_fill_price = o.filled > 0 ? (o.avg_fill_price * before + price * quantity) / o.filled : 0;
    o.last_fill_price = price;
    o.status = o.remaining() > 0 ? "Submitted" : "Filled";

    char exec_id[40];
    std::snprintf(exec_id, sizeof exec_id, "0000e0d5.%08x.01.01", next_exec++);
    TwsExecution e;
    e.order_id = o.order_id;
    e.con_id = o.con_id;
    e.symbol = o.symbol;
    e.sec_type = o.sec_type;
    e.currency = o.currency;
    e.local_symbol = o.local_symbol;
    e.trading_class = o.trading_class;
    e.exec_id = exec_id;
    e.time = now_exec_time();
    e.account = o.account;
    e.side = o.action == "BUY" ? "BOT" : "SLD";
    e.shares = quantity;
    e.price = price;
    e.perm_id = o.perm_id;
    e.client_id = o.client_id;
    e.cum_qty = o.filled;
    e.avg_price = o.avg_fill_price;
    e.order_ref = o.order_ref;
    TwsCommission commission;
    commission.exec_id = exec_id;

    // The position of the order's account in that contract moves with the fill.
    const auto* contract = contract_of(o.symbol);
    TwsPosition moved{.account = o.account, .con_id = o.con_id, .symbol = o.symbol,
                      .sec_type = o.sec_type, .exchange = contract ? contract->primary_exchange : "",
                      .currency = o.currency,
                      .local_symbol = o.local_symbol.empty() ? o.symbol : o.local_symbol,
                      .trading_class = o.trading_class, .position = 0, .avg_cost = 0};
    for (const auto& p : options.positions)
      if (p.account == o.account && p.con_id == o.con_id && p.symbol == o.symbol) moved = p;
    const double signed_quantity = o.action == "BUY" ? quantity : -quantity;
    const double new_position = moved.position + signed_quantity;
    if (new_position == 0) {
      moved.avg_cost = 0;
    } else if ((moved.position >= 0) == (signed_quantity >= 0)) {
      moved.avg_cost = (moved.avg_cost * std::abs(moved.position) + price * quantity) / std::abs(new_position);
    } else if ((new_position > 0) != (moved.position > 0)) {
      moved.avg_cost = price;  // the position turned over
    }
    moved.position = new_position;
    upsert_position(moved);
    send_to(frames::position(moved), [](const Connection& c) { return c.positions_active; });

    return {frames::exec_details(e), frames::commission_report(commission), frames::order_status(o),
            frames::open_order(o)};
  }

  // ---- the handshake and the requests

  // Consumes what it can of the connection's input; returns complete requests.
  std::vector<TwsRequest> take_requests(Connection& c) {
    std::vector<TwsRequest> out;
    if (c.closing) {
      c.input.clear();
      return out;
    }
    if (!c.handshake_done) {
      if (c.input.size() < 8) return out;
      if (std::string_view(c.input).substr(0, 4) != std::string_view("API\0", 4)) {
        problem("connection " + std::to_string(c.id) + ": handshake does not start with \"API\\0\"");
        begin_close(c);
        return out;
      }
      auto length = read_be32(std::string_view(c.input).substr(4, 4));
      if (length > max_handshake_text) {
        problem("connection " + std::to_string(c.id) + ": handshake version text of " +
                std::to_string(length) + " bytes");
        begin_close(c);
        return out;
      }
      if (c.input.size() < 8 + length) return out;
      handshakes.push_back(c.input.substr(8, length));
      c.input.erase(0, 8 + length);
      c.handshake_done = true;
      changed.notify_all();
      answer_handshake(c);
    }
    while (!c.closing && c.input.size() >= 4) {
      auto length = read_be32(c.input);
      if (length > frames::max_payload) {
        problem("connection " + std::to_string(c.id) + ": frame length " + std::to_string(length) +
                " beyond the maximum");
        begin_close(c);
        break;
      }
      if (c.input.size() < 4 + length) break;
      auto fields = frames::split(std::string_view(c.input).substr(4, length));
      c.input.erase(0, 4 + length);
      if (!fields || fields->empty()) {
        problem("connection " + std::to_string(c.id) + ": a frame whose payload does not end with NUL");
        continue;
      }
      TwsRequest request{c.id, std::move(*fields)};
      if (request.message_id() == rid::start_api && !c.started) {
        c.started = true;
        auto id = parse_int(request.field(2));
        c.client_id = static_cast<int>(id.value_or(0));
        client_ids.push_back(c.client_id);
      }
      out.push_back(std::move(request));
    }
    return out;
  }

  void answer_handshake(Connection& c) {
    switch (c.behaviour) {
      case TwsBehaviour::SilentAtAccept:
        c.mute = true;
        return;
      case TwsBehaviour::CloseAtAccept:
        begin_close(c);
        return;
      case TwsBehaviour::CloseMidReply: {
        auto reply = frames::handshake_reply(options.server_version, options.connection_time);
        write(c, std::string_view(reply).substr(0, reply.size() / 2));
        begin_close(c);
        return;
      }
      case TwsBehaviour::SilentAfterHandshake:
        c.mute = true;
        break;
      case TwsBehaviour::Normal:
      case TwsBehaviour::CloseMidMessage:
        break;
    }
    for (const auto& f : options.frames_before_reply) send(c, f);
    write(c, frames::handshake_reply(options.server_version, options.connection_time));
  }

  bool answering(const Connection& c) const { return !c.closing && !c.mute && !silent; }

  // Checks the shape of a request; a bad one gets error 320 and no other answer.
  bool well_formed(Connection& c, const TwsRequest& r) {
    const int id = r.message_id();
    std::string fault;
    if (auto expected = expected_field_count(id); expected && r.fields.size() != *expected)
      fault = std::to_string(r.fields.size()) + " fields, expected " + std::to_string(*expected);
    for (std::size_t i = 0; fault.empty() && i < r.fields.size(); ++i)
      if (!printable(r.fields[i])) fault = "field " + std::to_string(i) + " is not printable ASCII";
    if (fault.empty() && id != rid::start_api && expected_field_count(id) && !c.started)
      fault = "sent before startApi";
    if (fault.empty()) return true;
    problem("connection " + std::to_string(c.id) + ": request " + r.field(0) + ": " + fault);
    if (answering(c))
      send(c, frames::error(id == rid::place_order || id == rid::cancel_order
                                ? static_cast<int>(parse_int(r.field(1)).value_or(-1))
                                : -1,
                            320, "Error reading request. Message id " + r.field(0) + ": " + fault));
    return false;
  }

  void answer(Connection& c, const TwsRequest& r) {
    if (!well_formed(c, r) || !answering(c)) return;
    const auto& f = r.fields;
    switch (r.message_id()) {
      case rid::start_api: return start_api(c);
      case rid::req_ids:
        send(c, frames::next_valid_id(next_id()));
        return;
      case rid::req_managed_accts:
        send(c, frames::managed_accounts(options.accounts));
        return;
      case rid::req_account_summary: return account_summary(c, r);
      case rid::cancel_account_summary:
        c.summaries.erase(static_cast<int>(parse_int(f[2]).value_or(0)));
        return;
      case rid::req_positions:
        for (const auto& p : options.positions) send(c, frames::position(p));
        send(c, frames::position_end());
        c.positions_active = true;
        return;
      case rid::cancel_positions:
        c.positions_active = false;
        return;
      case rid::req_all_open_orders:
        for (const auto& o : options.orders) {
          if (!o.working()) continue;
          send(c, frames::open_order(o));
          send(c, frames::order_status(o));
        }
        send(c, frames::open_order_end());
        return;
      case rid::req_pnl: {
        int req_id = static_cast<int>(parse_int(f[1]).value_or(0));
        c.pnls.insert(req_id);
        send(c, frames::pnl(req_id, options.pnl));
        return;
      }
      case rid::cancel_pnl:
        c.pnls.erase(static_cast<int>(parse_int(f[1]).value_or(0)));
        return;
      case rid::req_matching_symbols: return matching_symbols(c, r);
      case rid::req_contract_details: return contract_details(c, r);
      case rid::place_order: return place_order(c, r);
      case rid::cancel_order: return cancel_order(c, r);
      case rid::req_market_data_type:
        c.market_data_type = static_cast<int>(parse_int(f[2]).value_or(1));
        return;
      case rid::req_mkt_data: return market_data(c, r);
      case rid::cancel_mkt_data:
        c.market_lines.erase(static_cast<int>(parse_int(f[2]).value_or(0)));
        return;
      default: return;  // logged; TWS ignores what it does not know
    }
  }

  void start_api(Connection& c) {
    if (options.client_ids_in_use.contains(c.client_id)) {
      send(c, frames::error(-1, 326,
                            "Unable to connect as the client id is already in use. Retry with a unique "
                            "client id."));
      begin_close(c);
      return;
    }
    if (c.behaviour == TwsBehaviour::CloseMidMessage) {
      auto bytes = frames::frame(frames::next_valid_id(next_id()));
      write(c, std::string_view(bytes).substr(0, bytes.size() / 2));
      begin_close(c);
      return;
    }
    c.ready = true;
    changed.notify_all();
    if (options.accounts_before_next_id) send(c, frames::managed_accounts(options.accounts));
    send(c, frames::next_valid_id(next_id()));
    if (!options.accounts_before_next_id) send(c, frames::managed_accounts(options.accounts));
    for (const auto& n : options.connect_notices) send(c, frames::error(-1, n.code, n.text));
    if (options.open_orders_at_connect)
      for (const auto& o : options.orders)
        if (o.working() && o.client_id == c.client_id) {
          send(c, frames::open_order(o));
          send(c, frames::order_status(o));
        }
  }

  void account_summary(Connection& c, const TwsRequest& r) {
    const int req_id = static_cast<int>(parse_int(r.fields[2]).value_or(0));
    // TWS keeps at most two account summary subscriptions of a client open.
    if (c.summaries.size() >= 2) {
      send(c, frames::error(req_id, 322,
                            "Error processing request:-'bd' : cause - Maximum number of account summary "
                            "requests exceeded"));
      return;
    }
    c.summaries.insert(req_id);
    auto tags = split_list(r.fields[4], ',');
    auto wanted = [&](const TwsSummaryRow& row) {
      for (const auto& tag : tags) {
        if (!row.ledger && tag == row.tag) return true;
        if (row.ledger && (tag == "$LEDGER:ALL" || (tag == "$LEDGER" && row.currency == "BASE") ||
                           tag == "$LEDGER:" + row.currency))
          return true;
      }
      return false;
    };
    for (const auto& row : options.summary)
      if (wanted(row)) send(c, frames::account_summary(req_id, row));
    send(c, frames::account_summary_end(req_id));
  }

  void matching_symbols(Connection& c, const TwsRequest& r) {
    const int req_id = static_cast<int>(parse_int(r.fields[1]).value_or(0));
    const auto pattern = upper(r.fields[2]);
    std::vector<TwsSymbolMatch> found;
    for (const auto& m : options.symbols) {
      if (found.size() == 16) break;
      if (!pattern.empty() && (upper(m.symbol).starts_with(pattern) ||
                               upper(m.description).find(pattern) != std::string::npos))
        found.push_back(m);
    }
    send(c, frames::symbol_samples(req_id, found));
  }

  void contract_details(Connection& c, const TwsRequest& r) {
    const auto& f = r.fields;
    const int req_id = static_cast<int>(parse_int(f[2]).value_or(0));
    const auto con_id = parse_int(f[3]).value_or(0);
    int sent = 0;
    for (auto d : options.contracts) {
      bool match = con_id != 0
                       ? d.con_id == con_id
                       : upper(d.symbol) == upper(f[4]) && (f[5].empty() || f[5] == d.sec_type) &&
                             (f[12].empty() || f[12] == d.currency) &&
                             (f[11].empty() || f[11] == d.primary_exchange);
      if (!match) continue;
      if (!f[10].empty()) d.exchange = f[10];
      send(c, frames::contract_data(req_id, d));
      ++sent;
    }
    if (sent == 0) {
      send(c, frames::error(req_id, 200, "No security definition has been found for the request"));
      return;
    }
    send(c, frames::contract_data_end(req_id));
  }

  void place_order(Connection& c, const TwsRequest& r) {
    const auto& f = r.fields;
    const auto id = parse_int(f[1]);
    const auto quantity = parse_double(f[17]);
    const auto limit = parse_double(f[19]);
    const auto aux = parse_double(f[20]);
    if (!id || !quantity || (!f[19].empty() && !limit) || (!f[20].empty() && !aux)) {
      problem("connection " + std::to_string(c.id) + ": placeOrder with a non-numeric id, quantity or price");
      send(c, frames::error(static_cast<int>(id.value_or(-1)), 320,
                            "Error reading request. Message id 3: a numeric field is not a number"));
      return;
    }
    const int order_id = static_cast<int>(*id);
    if (auto* existing = find_order(order_id); existing && existing->working()) {
      // The same id again modifies the working order.
      existing->quantity = *quantity;
      existing->limit_price = limit;
      existing->aux_price = aux;
      existing->tif = f[21];
      send(c, frames::open_order(*existing));
      send(c, frames::order_status(*existing));
      return;
    }
    if (order_id <= highest_order_id) {
      send(c, frames::error(order_id, 103, "Duplicate order id"));
      return;
    }
    highest_order_id = order_id;
    if (f[23].empty() && options.accounts.size() > 1) {
      send(c, frames::error(order_id, 435, "You must specify an account."));
      return;
    }
    TwsOrder o;
    o.order_id = order_id;
    o.client_id = c.client_id;
    o.perm_id = next_perm_id++;
    o.account = f[23].empty() && !options.accounts.empty() ? options.accounts.front() : f[23];
    o.symbol = f[3];
    // TWS fills in the contract it resolved: its id and trading class.
    const auto* contract = contract_of(f[3]);
    o.con_id = static_cast<int>(parse_int(f[2]).value_or(0));
    if (o.con_id == 0 && contract) o.con_id = contract->con_id;
    o.trading_class = contract ? contract->trading_class : f[13];
    o.sec_type = f[4];
    o.exchange = f[9];
    o.currency = f[11];
    o.action = f[16];
    o.quantity = *quantity;
    o.order_type = f[18];
    o.limit_price = limit;
    o.aux_price = aux;
    o.tif = f[21];
    o.order_ref = f[26];
    o.parent_id = static_cast<int>(parse_int(f[28]).value_or(0));
    switch (options.place_answer) {
      case TwsPlaceAnswer::Silent:
        o.status = "PendingSubmit";
        upsert_order(o);
        return;
      case TwsPlaceAnswer::Reject:
        o.status = "Inactive";
        upsert_order(o);
        send(c, frames::error(order_id, 201, options.reject_reason));
        send(c, frames::order_status(o));
        return;
      case TwsPlaceAnswer::Accept:
      case TwsPlaceAnswer::Fill: {
        o.status = "Submitted";
        auto& booked = upsert_order(o);
        send(c, frames::open_order(booked));
        send(c, frames::order_status(booked));
        if (options.place_answer == TwsPlaceAnswer::Fill ||
            (options.fill_market_orders && booked.order_type == "MKT"))
          for (const auto& m : fill(booked, price_of(booked), booked.remaining())) send(c, m);
        return;
      }
    }
  }

  bool delayed_lines(const Connection& c) const {
    return !options.live_market_data && (c.market_data_type == 3 || c.market_data_type == 4);
  }

  // The ticks of a quote's present prices for one line.
  std::vector<TwsFields> quote_ticks(const Connection& c, int ticker_id, const TwsQuote& q) const {
    const bool delayed = delayed_lines(c);
    const auto type = [&](int live) { return delayed ? delayed_tick(live) : live; };
    std::vector<TwsFields> out;
    if (q.bid) out.push_back(frames::tick_price(ticker_id, type(kBidTick), q.bid, q.size));
    if (q.ask) out.push_back(frames::tick_price(ticker_id, type(kAskTick), q.ask, q.size));
    if (q.last) out.push_back(frames::tick_price(ticker_id, type(kLastTick), q.last, q.size));
    return out;
  }

  void market_data(Connection& c, const TwsRequest& r) {
    const auto& f = r.fields;
    const int ticker_id = static_cast<int>(parse_int(f[2]).value_or(0));
    const std::string& symbol = f[4];
    const auto quote = options.quotes.find(symbol);
    if (quote == options.quotes.end()) {
      send(c, frames::error(ticker_id, 200, "No security definition has been found for the request"));
      return;
    }
    if (!options.live_market_data && !delayed_lines(c)) {
      send(c, frames::error(ticker_id, 354,
                            "Requested market data is not subscribed. Check API status by selecting the "
                            "Account menu then under Management choose Market Data Subscription Manager "
                            "and/or Delayed Market Data."));
      return;
    }
    c.market_lines[ticker_id] = symbol;
    const bool delayed = delayed_lines(c);
    send(c, frames::tick_req_params(ticker_id, 0.01, "9c0001", 3));
    send(c, frames::market_data_type(ticker_id, delayed ? 3 : 1));
    if (delayed) {
      send(c, frames::error(ticker_id, 10167,
                            "Requested market data is not subscribed. Displaying delayed market data."));
    }
    for (const auto& tick : quote_ticks(c, ticker_id, quote->second)) send(c, tick);
    send(c, frames::tick_size(ticker_id, delayed ? delayed_tick(kVolumeTick) : kVolumeTick, 12345));
  }

  void cancel_order(Connection& c, const TwsRequest& r) {
    const auto id = parse_int(r.fields[1]);
    const int order_id = static_cast<int>(id.value_or(0));
    auto* o = id ? find_order(order_id) : nullptr;
    if (!o) {
      send(c, frames::error(order_id, 10147,
                            "OrderId " + std::to_string(order_id) + " that needs to be cancelled is not found."));
      return;
    }
    if (!o->working()) {
      send(c, frames::error(order_id, 10148,
                            "OrderId " + std::to_string(order_id) +
                                " that needs to be cancelled can not be cancelled, state: " + o->status + "."));
      return;
    }
    const auto confirmation = frames::error(order_id, 202, "Order Canceled - reason:");
    // An order TWS never acknowledged is cancelled on the API side only.
    const bool acknowledged = o->status != "PendingSubmit" && o->status != "ApiPending";
    const std::string final_status = acknowledged ? "Cancelled" : "ApiCancelled";
    switch (options.cancel_answer) {
      case TwsCancelAnswer::Confirm:
        o->status = final_status;
        send(c, confirmation);
        send(c, frames::order_status(*o));
        return;
      case TwsCancelAnswer::ConfirmStatusFirst:
        o->status = final_status;
        send(c, frames::order_status(*o));
        send(c, confirmation);
        return;
      case TwsCancelAnswer::PendingThenConfirm:
        o->status = "PendingCancel";
        send(c, frames::order_status(*o));
        o->status = final_status;
        send(c, confirmation);
        send(c, frames::order_status(*o));
        return;
      case TwsCancelAnswer::NoticeOnly:
        send(c, frames::error(order_id, options.cancel_notice.code, options.cancel_notice.text));
        return;
      case TwsCancelAnswer::Silent:
        return;
    }
  }

  // ---- the server thread

  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex);
      Connection c;
      c.id = ++accepted;
      c.fd = fd;
      c.behaviour = options.behaviour;
      connections.emplace(c.id, std::move(c));
      changed.notify_all();
    }
  }

  // Reads what is waiting; false when the peer closed or the socket failed.
  bool read_from(Connection& c) {
    char buffer[65536];
    // A bounded amount per turn, so that one busy client cannot starve the others.
    for (int turn = 0; turn < 64; ++turn) {
      auto n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        if (!c.closing) c.input.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
    return true;
  }

  void release(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    ::close(it->second.fd);
    connections.erase(it);
    changed.notify_all();
  }

  // Reads a connection's input and answers the requests in it. A request is
  // logged once its answer has been written, so a test that has waited for
  // it knows the answer went out before anything it pushes next. Requests
  // that arrived just before the client closed are still logged.
  void serve(std::uint64_t id) {
    std::vector<TwsRequest> requests;
    bool peer_gone = false;
    {
      std::lock_guard lock(mutex);
      auto it = connections.find(id);
      if (it == connections.end()) return;
      peer_gone = !read_from(it->second);
      requests = take_requests(it->second);
    }
    for (const auto& request : requests) {
      TwsRequestHandler handler;
      bool answer_it = false;
      {
        std::lock_guard lock(mutex);
        auto it = connections.find(id);
        answer_it = !peer_gone && it != connections.end() && answering(it->second);
        if (auto h = handlers.find(request.message_id()); answer_it && h != handlers.end())
          handler = h->second;
      }
      std::optional<std::vector<TwsFields>> scripted;
      if (handler) scripted = handler(request);
      std::lock_guard lock(mutex);
      auto it = connections.find(id);
      if (it != connections.end()) {
        if (!scripted) {
          answer(it->second, request);  // checks the request even when it stays unanswered
        } else {
          if (request.message_id() == rid::start_api) it->second.ready = true;
          for (const auto& m : *scripted) send(it->second, m);
        }
      }
      log.push_back(request);
      changed.notify_all();
    }
    if (peer_gone) {
      std::lock_guard lock(mutex);
      release(id);
    }
  }

  void push_pnl_tick() {
    std::lock_guard lock(mutex);
    if (options.pnl_interval.count() <= 0 || Clock::now() < next_pnl_push) return;
    next_pnl_push = Clock::now() + options.pnl_interval;
    for (auto& [id, c] : connections)
      if (open(c) && c.ready)
        for (int req_id : c.pnls) send(c, frames::pnl(req_id, options.pnl));
  }

  void run() {
    while (!stop.load()) {
      std::vector<pollfd> fds = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
      std::vector<std::uint64_t> ids;
      {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        std::vector<std::uint64_t> expired;
        for (auto& [id, c] : connections) {
          if (c.closing && now - c.closing_since > close_grace) {
            expired.push_back(id);
            continue;
          }
          fds.push_back({c.fd, POLLIN, 0});
          ids.push_back(id);
        }
        for (auto id : expired) release(id);
      }
      int ready = ::poll(fds.data(), fds.size(), 50);
      if (ready < 0) continue;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(wake_read, drain, sizeof drain) > 0) {
        }
      }
      if (fds[0].revents & POLLIN) accept_all();
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (fds[i + 2].revents) serve(ids[i]);
      push_pnl_tick();
    }
  }
};

// ---------------------------------------------------------------- requests

int TwsRequest::message_id() const {
  if (fields.empty()) return -1;
  auto id = parse_int(fields[0]);
  return id ? static_cast<int>(*id) : -1;
}

const std::string& TwsRequest::field(std::size_t i) const {
  static const std::string empty;
  return i < fields.size() ? fields[i] : empty;
}

// ---------------------------------------------------------------- server

FakeTws::FakeTws(FakeTwsOptions options) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.options = std::move(options);
  for (const auto& o : s.options.orders) s.highest_order_id = std::max(s.highest_order_id, o.order_id);
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) throw std::runtime_error("fake TWS: socket: " + std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(s.options.port);
  socklen_t length = sizeof address;
  int wake[2];
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listen_fd, 16) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    auto reason = std::string(std::strerror(errno));
    ::close(s.listen_fd);
    throw std::runtime_error("fake TWS: cannot listen on 127.0.0.1: " + reason);
  }
  s.wake_read = wake[0];
  s.wake_write = wake[1];
  s.port = ntohs(address.sin_port);
  s.next_pnl_push = Clock::now() + s.options.pnl_interval;
  s.thread = std::thread([&s] { s.run(); });
}

FakeTws::~FakeTws() {
  auto& s = *state_;
  s.stop = true;
  {
    std::lock_guard lock(s.mutex);
    s.wake();
  }
  if (s.thread.joinable()) s.thread.join();
  for (auto& [id, c] : s.connections) ::close(c.fd);
  ::close(s.listen_fd);
  ::close(s.wake_read);
  ::close(s.wake_write);
}

std::uint16_t FakeTws::port() const { return state_->port; }

std::string FakeTws::address() const { return "127.0.0.1:" + std::to_string(port()); }

// ---- scripting

#define VORNIX_FAKE_TWS_SETTER(name, type, member)   \
  void FakeTws::name(type value) {                   \
    std::lock_guard lock(state_->mutex);             \
    state_->options.member = std::move(value);       \
  }

VORNIX_FAKE_TWS_SETTER(set_behaviour, TwsBehaviour, behaviour)
VORNIX_FAKE_TWS_SETTER(set_server_version, int, server_version)
VORNIX_FAKE_TWS_SETTER(set_client_ids_in_use, std::set<int>, client_ids_in_use)
VORNIX_FAKE_TWS_SETTER(set_accounts, std::vector<std::string>, accounts)
VORNIX_FAKE_TWS_SETTER(set_next_valid_id, int, next_valid_id)
VORNIX_FAKE_TWS_SETTER(set_summary, std::vector<TwsSummaryRow>, summary)
VORNIX_FAKE_TWS_SETTER(set_positions, std::vector<TwsPosition>, positions)
VORNIX_FAKE_TWS_SETTER(set_symbols, std::vector<TwsSymbolMatch>, symbols)
VORNIX_FAKE_TWS_SETTER(set_contracts, std::vector<TwsContractDetails>, contracts)
VORNIX_FAKE_TWS_SETTER(set_pnl, TwsPnl, pnl)
VORNIX_FAKE_TWS_SETTER(set_place_answer, TwsPlaceAnswer, place_answer)
VORNIX_FAKE_TWS_SETTER(set_fill_market_orders, bool, fill_market_orders)
VORNIX_FAKE_TWS_SETTER(set_cancel_answer, TwsCancelAnswer, cancel_answer)
VORNIX_FAKE_TWS_SETTER(set_live_market_data, bool, live_market_data)

#undef VORNIX_FAKE_TWS_SETTER

void FakeTws::set_orders(std::vector<TwsOrder> orders) {
  std::lock_guard lock(state_->mutex);
  for (const auto& o : orders) state_->highest_order_id = std::max(state_->highest_order_id, o.order_id);
  state_->options.orders = std::move(orders);
}

void FakeTws::set_silent(bool silent) {
  std::lock_guard lock(state_->mutex);
  state_->silent = silent;
}

void FakeTws::on_request(int message_id, TwsRequestHandler handler) {
  std::lock_guard lock(state_->mutex);
  if (handler)
    state_->handlers[message_id] = std::move(handler);
  else
    state_->handlers.erase(message_id);
}

std::vector<TwsOrder> FakeTws::orders() const {
  std::lock_guard lock(state_->mutex);
  return state_->options.orders;
}

std::optional<TwsOrder> FakeTws::order(int order_id) const {
  std::lock_guard lock(state_->mutex);
  if (auto* o = state_->find_order(order_id)) return *o;
  return std::nullopt;
}

// ---- pushes

std::size_t FakeTws::push(const TwsFields& fields, std::optional<std::uint64_t> connection) {
  std::lock_guard lock(state_->mutex);
  return state_->send_to(fields, [&](const Connection& c) { return !connection || c.id == *connection; });
}

std::size_t FakeTws::push_raw(std::string_view bytes, std::optional<std::uint64_t> connection) {
  std::lock_guard lock(state_->mutex);
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections)
    if (state_->open(c) && c.ready && (!connection || c.id == *connection) && state_->write(c, bytes))
      ++reached;
  return reached;
}

std::size_t FakeTws::push_notice(int code, std::string_view text, int id) {
  return push(frames::error(id, code, text));
}

std::size_t FakeTws::push_order(const TwsOrder& order) {
  std::lock_guard lock(state_->mutex);
  const auto& booked = state_->upsert_order(order);
  return state_->send_to_ready({frames::open_order(booked), frames::order_status(booked)});
}

std::size_t FakeTws::push_order_status(const TwsOrder& order) {
  std::lock_guard lock(state_->mutex);
  const auto& booked = state_->upsert_order(order);
  return state_->send_to_ready({frames::order_status(booked)});
}

std::size_t FakeTws::fill_order(int order_id, double price, std::optional<double> quantity) {
  std::lock_guard lock(state_->mutex);
  auto* o = state_->find_order(order_id);
  if (!o) return 0;
  return state_->send_to_ready(state_->fill(*o, price, quantity.value_or(o->remaining())));
}

std::size_t FakeTws::push_position(const TwsPosition& position) {
  std::lock_guard lock(state_->mutex);
  state_->upsert_position(position);
  return state_->send_to(frames::position(position), [](const Connection& c) { return c.positions_active; });
}

std::size_t FakeTws::push_quote(const std::string& symbol, const TwsQuote& quote) {
  std::lock_guard lock(state_->mutex);
  state_->options.quotes[symbol] = quote;
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections) {
    if (!state_->open(c) || !c.ready) continue;
    for (const auto& [ticker_id, line_symbol] : c.market_lines) {
      if (line_symbol != symbol) continue;
      bool all = true;
      for (const auto& tick : state_->quote_ticks(c, ticker_id, quote)) all = state_->send(c, tick) && all;
      if (all) ++reached;
    }
  }
  return reached;
}

std::size_t FakeTws::push_pnl(const TwsPnl& pnl) {
  std::lock_guard lock(state_->mutex);
  state_->options.pnl = pnl;
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections)
    if (state_->open(c) && c.ready)
      for (int req_id : c.pnls)
        if (state_->send(c, frames::pnl(req_id, pnl))) ++reached;
  return reached;
}

std::size_t FakeTws::close_mid_message(const TwsFields& fields) {
  std::lock_guard lock(state_->mutex);
  const auto bytes = frames::frame(fields);
  const auto half = std::string_view(bytes).substr(0, std::max<std::size_t>(1, bytes.size() / 2));
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections) {
    if (!state_->open(c) || !c.ready) continue;
    if (state_->write(c, half)) ++reached;
    state_->begin_close(c);
  }
  return reached;
}

std::size_t FakeTws::drop_connections() {
  std::lock_guard lock(state_->mutex);
  std::size_t dropped = 0;
  for (auto& [id, c] : state_->connections) {
    if (!state_->open(c)) continue;
    ::shutdown(c.fd, SHUT_RDWR);
    state_->begin_close(c);
    ++dropped;
  }
  return dropped;
}

// ---- observing

std::vector<std::string> FakeTws::handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

std::vector<int> FakeTws::client_ids() const {
  std::lock_guard lock(state_->mutex);
  return state_->client_ids;
}

std::vector<TwsRequest> FakeTws::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<TwsRequest> FakeTws::requests_with_id(int message_id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<TwsRequest> out;
  for (const auto& r : state_->log)
    if (r.message_id() == message_id) out.push_back(r);
  return out;
}

void FakeTws::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

bool FakeTws::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->log.size() >= count; });
}

std::optional<TwsRequest> FakeTws::wait_for_request(int message_id, std::chrono::milliseconds limit,
                                                    std::size_t occurrence) const {
  std::unique_lock lock(state_->mutex);
  std::optional<TwsRequest> found;
  state_->changed.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const auto& r : state_->log)
      if (r.message_id() == message_id && ++seen == occurrence) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<std::string> FakeTws::protocol_errors() const {
  std::lock_guard lock(state_->mutex);
  return state_->protocol_errors;
}

std::vector<std::string> FakeTws::open_market_lines() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> symbols;
  for (const auto& [id, c] : state_->connections)
    if (state_->open(c))
      for (const auto& [ticker_id, symbol] : c.market_lines) symbols.push_back(symbol);
  return symbols;
}

std::size_t FakeTws::accepted_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

std::size_t FakeTws::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(
      state_->connections, [&](const auto& entry) { return state_->open(entry.second); }));
}

std::size_t FakeTws::ready_connections() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(state_->connections, [&](const auto& entry) {
    return state_->open(entry.second) && entry.second.ready;
  }));
}

bool FakeTws::wait_for_ready(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(state_->connections, [&](const auto& entry) {
             return state_->open(entry.second) && entry.second.ready;
           })) >= count;
  });
}

bool FakeTws::wait_for_open_at_most(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(
               state_->connections, [&](const auto& entry) { return state_->open(entry.second); })) <=
           count;
  });
}

}  // namespace vornix::testing
