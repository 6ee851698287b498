// The fake TWS's side of the protocol: the handshake, the shape of each
// request, the answers to them, and the book of orders and positions they change.

#include "fake_tws_state.hpp"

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

namespace {

// Longest handshake version text the server accepts.
constexpr std::uint32_t max_handshake_text = 4096;

// Reads the whole text or gives nothing: "12" is 12 and "-1" is -1, while "", "12a", "+5", " 5"
// and a number too big for 64 bits all yield nullopt. Callers choose their own fallback with
// value_or.
std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Follows the same whole-text rule as parse_int. An empty text and a malformed one both give
// nullopt, so place_order looks at the field itself to tell a missing price from a bad one.
std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Needs at least four bytes; the callers check the size first. The bytes 00 00 01 02 give 258. The
// cast to unsigned char matters where char is signed: a byte such as 0xFF would otherwise widen to
// -1 and set all the higher bits.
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

// Splits at the separator and drops empty pieces, so "A,,B," gives "A" and "B" and an empty text
// gives an empty list.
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
  // The counts include the message id. Because well_formed enforces them exactly, the answering
  // methods can index the fields directly: place_order reads up to field 28 of its 118. A new
  // request that is read by index needs its count here; nullopt turns off both the count check and
  // the startApi check.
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

// The tick types of a quote: bid, ask, last and the day's volume, live and delayed.
constexpr int kBidTick = 1, kAskTick = 2, kLastTick = 4, kVolumeTick = 8;
// Any value other than the bid, ask and last ticks comes out as the volume tick, so pass just the
// four constants above.
int delayed_tick(int live) {
  switch (live) {
    case kBidTick: return 66;
    case kAskTick: return 67;
    case kLastTick: return 68;
    default: return 74;  // volume
  }
}

}  // namespace

// ---------------------------------------------------------------- requests

int TwsRequest::message_id() const {
  // -1 stands for a message id that is missing or not a number.
  if (fields.empty()) return -1;
  auto id = parse_int(fields[0]);
  return id ? static_cast<int>(*id) : -1;
}

// Reading past the end gives an empty text instead of an error, so this can be used before the
// field count is checked. The static string keeps the returned reference valid after the call.
const std::string& TwsRequest::field(std::size_t i) const {
  static const std::string empty;
  return i < fields.size() ? fields[i] : empty;
}

// The pointer leads into options.orders, so changes through it change the book itself. Don't keep
// it across a call that appends an order.
TwsOrder* FakeTws::State::find_order(int order_id) {
  for (auto& o : options.orders)
    if (o.order_id == order_id) return &o;
  return nullptr;
}

// A known id is overwritten in its place; a new one is appended and raises highest_order_id, the
// mark below which place_order refuses an id as a duplicate.
TwsOrder& FakeTws::State::upsert_order(const TwsOrder& order) {
  if (auto* existing = find_order(order.order_id)) {
    *existing = order;
    return *existing;
  }
  options.orders.push_back(order);
  highest_order_id = std::max(highest_order_id, order.order_id);
  return options.orders.back();
}

// Account, contract id and symbol together identify a position, so the same stock in two accounts
// makes two rows.
TwsPosition& FakeTws::State::upsert_position(const TwsPosition& position) {
  for (auto& p : options.positions)
    if (p.account == position.account && p.con_id == position.con_id && p.symbol == position.symbol) {
      p = position;
      return p;
    }
  options.positions.push_back(position);
  return options.positions.back();
}

const TwsContractDetails* FakeTws::State::contract_of(const std::string& symbol) const {
  for (const auto& d : options.contracts)
    if (d.symbol == symbol) return &d;
  return nullptr;
}

// A limit order fills at exactly its limit, whatever options.prices says; without a limit the
// symbol's entry there counts, and 100 when it has none.
double FakeTws::State::price_of(const TwsOrder& o) const {
  if (o.limit_price) return *o.limit_price;
  auto it = options.prices.find(o.symbol);
  return it == options.prices.end() ? 100.0 : it->second;
}

// The messages of one fill of order o; the order and the position change.
std::vector<TwsFields> FakeTws::State::fill(TwsOrder& o, double price, double quantity) {
  // Kept because the new average weighs the old one by the quantity filled before this fill. After
  // 40 at 10, a fill of 60 at 11 gives (10 * 40 + 11 * 60) / 100 = 10.6.
  const double before = o.filled;
  o.filled += quantity;
  o.avg_fill_price = o.filled > 0 ? (o.avg_fill_price * before + price * quantity) / o.filled : 0;
  o.last_fill_price = price;
  // A partly filled order stays "Submitted", so it can still be modified, cancelled or filled
  // further.
  o.status = o.remaining() > 0 ? "Submitted" : "Filled";

  char exec_id[40];
  // The counter makes each fill's id different. The same id goes into the commission report below,
  // which is how a client joins the two messages.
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
  // Every action but BUY counts as a sale, SSHORT included; the signed quantity further down
  // follows the same rule.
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
  // A flat position to start from when the account holds none in this contract; the loop below
  // replaces it with the held row when there is one.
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
    // A fill in the direction of the holding averages the cost: 100 held at 150 and 100 more
    // bought at 160 give 155. A fill that merely reduces a holding reaches neither this branch nor
    // the next and leaves the cost alone: selling 40 of those 100 keeps 150.
    moved.avg_cost = (moved.avg_cost * std::abs(moved.position) + price * quantity) / std::abs(new_position);
  } else if ((new_position > 0) != (moved.position > 0)) {
    // Long 100 and selling 150 at 160 leaves -50. The old holding is gone, so what remains was all
    // traded at this fill's price.
    moved.avg_cost = price;  // the position turned over
  }
  moved.position = new_position;
  upsert_position(moved);
  // Goes to the connections that asked for positions and have not cancelled, not just the one that
  // placed the order. A position closed by the fill is sent too, with quantity 0, which tells the
  // client that it is gone.
  send_to(frames::position(moved), [](const Connection& c) { return c.positions_active; });

  // These are returned rather than sent, so the caller decides who receives them. They are built
  // last so that the status and open order already show the new filled quantity.
  return {frames::exec_details(e), frames::commission_report(commission), frames::order_status(o),
          frames::open_order(o)};
}

// Consumes what it can of the connection's input; returns complete requests.
std::vector<TwsRequest> FakeTws::State::take_requests(Connection& c) {
  // Input may arrive in pieces of any size. Whatever is not yet a complete handshake or frame
  // stays in c.input, and a later call goes on from there.
  std::vector<TwsRequest> out;
  if (c.closing) {
    c.input.clear();
    return out;
  }
  if (!c.handshake_done) {
    // Four bytes of prefix and four of length must be there before either is looked at.
    if (c.input.size() < 8) return out;
    // The explicit length of 4 keeps the NUL in the comparison; built from the bare literal, the
    // view would end after "API".
    if (std::string_view(c.input).substr(0, 4) != std::string_view("API\0", 4)) {
      problem("connection " + std::to_string(c.id) + ": handshake does not start with \"API\\0\"");
      begin_close(c);
      return out;
    }
    auto length = read_be32(std::string_view(c.input).substr(4, 4));
    // Checked before waiting for the text itself, so an absurd length closes the connection at
    // once instead of letting the input pile up.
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
    // Runs before the loop below, so the handshake reply precedes any answer to requests that came
    // in the same bytes. It may start closing the connection, which is why the loop tests
    // c.closing.
    answer_handshake(c);
  }
  while (!c.closing && c.input.size() >= 4) {
    auto length = read_be32(c.input);
    // After a bad length there is no telling where the next frame begins, so the connection is
    // closed. A bad payload of known length, below, costs just that frame.
    if (length > frames::max_payload) {
      problem("connection " + std::to_string(c.id) + ": frame length " + std::to_string(length) +
              " beyond the maximum");
      begin_close(c);
      break;
    }
    if (c.input.size() < 4 + length) break;
    // The fields are copied out before the erase, which would leave a view into c.input dangling.
    auto fields = frames::split(std::string_view(c.input).substr(4, length));
    c.input.erase(0, 4 + length);
    if (!fields || fields->empty()) {
      problem("connection " + std::to_string(c.id) + ": a frame whose payload does not end with NUL");
      continue;
    }
    TwsRequest request{c.id, std::move(*fields), Clock::now()};
    // The first startApi fixes the connection's client id; a second one does not change it. This
    // happens here, before the request is answered, so that well_formed already sees the
    // connection as started. An id that cannot be read counts as 0.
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

// Plays the connection's scripted behaviour at the handshake. The cases that return send no
// complete reply; those that break go on to the reply at the end.
void FakeTws::State::answer_handshake(Connection& c) {
  switch (c.behaviour) {
    case TwsBehaviour::SilentAtAccept:
      c.mute = true;
      return;
    case TwsBehaviour::CloseAtAccept:
      begin_close(c);
      return;
    case TwsBehaviour::CloseMidReply: {
      auto reply = frames::handshake_reply(options.server_version, options.connection_time);
      // Half of the frame and then the close: the client has a length prefix that promises more
      // bytes than will come.
      write(c, std::string_view(reply).substr(0, reply.size() / 2));
      begin_close(c);
      return;
    }
    // Unlike SilentAtAccept, this one goes on to the handshake reply after setting mute.
    case TwsBehaviour::SilentAfterHandshake:
      c.mute = true;
      break;
    case TwsBehaviour::Normal:
    case TwsBehaviour::CloseMidMessage:
      break;
  }
  // These frames go ahead of the reply, so a client under test may see other messages where it
  // expects the server version.
  for (const auto& f : options.frames_before_reply) send(c, f);
  write(c, frames::handshake_reply(options.server_version, options.connection_time));
}

// Checks the shape of a request; a bad one gets error 320 and no other answer.
bool FakeTws::State::well_formed(Connection& c, const TwsRequest& r) {
  // The checks run in the order count, characters, startApi, and the first fault found is the one
  // reported. An id without an expected count is still checked for unprintable characters, but not
  // for the other two.
  const int id = r.message_id();
  std::string fault;
  if (auto expected = expected_field_count(id); expected && r.fields.size() != *expected)
    fault = std::to_string(r.fields.size()) + " fields, expected " + std::to_string(*expected);
  for (std::size_t i = 0; fault.empty() && i < r.fields.size(); ++i)
    if (!printable(r.fields[i])) fault = "field " + std::to_string(i) + " is not printable ASCII";
  if (fault.empty() && id != rid::start_api && expected_field_count(id) && !c.started)
    fault = "sent before startApi";
  if (fault.empty()) return true;
  // The fault is recorded even when the connection is not answering, so a test can find it without
  // an error message having been sent.
  problem("connection " + std::to_string(c.id) + ": request " + r.field(0) + ": " + fault);
  // For placeOrder and cancelOrder the error carries the order id from field 1, so the client can
  // tie it to the order; for other requests, or an unreadable id, it carries -1.
  if (answering(c))
    send(c, frames::error(id == rid::place_order || id == rid::cancel_order
                              ? static_cast<int>(parse_int(r.field(1)).value_or(-1))
                              : -1,
                          320, "Error reading request. Message id " + r.field(0) + ": " + fault));
  return false;
}

void FakeTws::State::answer(Connection& c, const TwsRequest& r) {
  // Nothing below runs for a malformed request or a connection that is not answering, so such
  // requests change neither the order book nor the subscriptions.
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
      // The full list and its end marker go out before the flag is set; from then on fill sends
      // this connection each changed position, until cancelPositions clears the flag.
      for (const auto& p : options.positions) send(c, frames::position(p));
      send(c, frames::position_end());
      c.positions_active = true;
      return;
    case rid::cancel_positions:
      c.positions_active = false;
      return;
    case rid::req_all_open_orders:
      for (const auto& o : options.orders) {
        // Orders that are finished stay in the book but are not listed. Each listed order is an
        // openOrder followed by its orderStatus.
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
      // There is no reply to this request. The stored type decides how later market data requests
      // are answered; an unreadable value counts as 1, live.
      c.market_data_type = static_cast<int>(parse_int(f[2]).value_or(1));
      return;
    case rid::req_mkt_data: return market_data(c, r);
    case rid::cancel_mkt_data:
      c.market_lines.erase(static_cast<int>(parse_int(f[2]).value_or(0)));
      return;
    default: return;  // logged; TWS ignores what it does not know
  }
}

void FakeTws::State::start_api(Connection& c) {
  // The refusal is sent before the close starts, and the connection does not become ready.
  if (options.client_ids_in_use.contains(c.client_id)) {
    send(c, frames::error(-1, 326,
                          "Unable to connect as the client id is already in use. Retry with a unique "
                          "client id."));
    begin_close(c);
    return;
  }
  // The handshake went normally for this behaviour; the cut comes here, halfway through the first
  // message after startApi.
  if (c.behaviour == TwsBehaviour::CloseMidMessage) {
    auto bytes = frames::frame(frames::next_valid_id(next_id()));
    write(c, std::string_view(bytes).substr(0, bytes.size() / 2));
    begin_close(c);
    return;
  }
  c.ready = true;
  changed.notify_all();
  // The accounts and the next order id go out in either order, as the option says, so that clients
  // can be tested against both.
  if (options.accounts_before_next_id) send(c, frames::managed_accounts(options.accounts));
  send(c, frames::next_valid_id(next_id()));
  if (!options.accounts_before_next_id) send(c, frames::managed_accounts(options.accounts));
  for (const auto& n : options.connect_notices) send(c, frames::error(-1, n.code, n.text));
  // Only working orders placed under this connection's client id are sent here; reqAllOpenOrders
  // lists those of every client.
  if (options.open_orders_at_connect)
    for (const auto& o : options.orders)
      if (o.working() && o.client_id == c.client_id) {
        send(c, frames::open_order(o));
        send(c, frames::order_status(o));
      }
}

void FakeTws::State::account_summary(Connection& c, const TwsRequest& r) {
  const int req_id = static_cast<int>(parse_int(r.fields[2]).value_or(0));
  // TWS keeps at most two account summary subscriptions of a client open.
  if (c.summaries.size() >= 2) {
    // The refused request is not recorded and gets no end message; the two open subscriptions stay
    // as they are.
    send(c, frames::error(req_id, 322,
                          "Error processing request:-'bd' : cause - Maximum number of account summary "
                          "requests exceeded"));
    return;
  }
  // The slot stays taken after the end message below, until the client cancels this id.
  c.summaries.insert(req_id);
  auto tags = split_list(r.fields[4], ',');
  // A plain row needs its exact tag. For ledger rows "$LEDGER:EUR" picks the EUR row, "$LEDGER"
  // the BASE row and "$LEDGER:ALL" all of them. The result is a yes or no for each row, so a row
  // matched by two tags is still sent once.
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

void FakeTws::State::matching_symbols(Connection& c, const TwsRequest& r) {
  const int req_id = static_cast<int>(parse_int(r.fields[1]).value_or(0));
  const auto pattern = upper(r.fields[2]);
  std::vector<TwsSymbolMatch> found;
  for (const auto& m : options.symbols) {
    // At most 16 matches are returned, taken in the order of options.symbols.
    if (found.size() == 16) break;
    // Ignoring case, the pattern must start the symbol or occur anywhere in the description. The
    // test for an empty pattern is needed because every text starts with an empty one; such a
    // request gets an empty list.
    if (!pattern.empty() && (upper(m.symbol).starts_with(pattern) ||
                             upper(m.description).find(pattern) != std::string::npos))
      found.push_back(m);
  }
  send(c, frames::symbol_samples(req_id, found));
}

void FakeTws::State::contract_details(Connection& c, const TwsRequest& r) {
  const auto& f = r.fields;
  const int req_id = static_cast<int>(parse_int(f[2]).value_or(0));
  // A non-zero contract id decides the match alone. With 0 the symbol must match, ignoring case,
  // and security type, currency and primary exchange narrow the result where the request fills
  // them in.
  const auto con_id = parse_int(f[3]).value_or(0);
  int sent = 0;
  // Copied on purpose: the exchange is overwritten below with the one asked for, which must not
  // alter the stored contract.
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
  // The error takes the place of the end message; a client waiting for the end must accept either.
  if (sent == 0) {
    send(c, frames::error(req_id, 200, "No security definition has been found for the request"));
    return;
  }
  send(c, frames::contract_data_end(req_id));
}

void FakeTws::State::place_order(Connection& c, const TwsRequest& r) {
  const auto& f = r.fields;
  const auto id = parse_int(f[1]);
  const auto quantity = parse_double(f[17]);
  const auto limit = parse_double(f[19]);
  const auto aux = parse_double(f[20]);
  // An empty price field is allowed and means no price, but "abc" is refused. The quantity has no
  // such exception: an empty one is refused as well.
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
    // An empty price in the modification removes the earlier one. The filled quantity and the
    // other order fields stay, and neither place_answer nor the filling of market orders is
    // applied to a modification.
    existing->limit_price = limit;
    existing->aux_price = aux;
    existing->tif = f[21];
    send(c, frames::open_order(*existing));
    send(c, frames::order_status(*existing));
    return;
  }
  // Ids must rise. With 7 as the highest so far, 8 is accepted and 5 is refused even if no order
  // ever had it.
  if (order_id <= highest_order_id) {
    send(c, frames::error(order_id, 103, "Duplicate order id"));
    return;
  }
  // The id is used up before the account check, so an order refused for want of an account must be
  // sent again under a higher id.
  highest_order_id = order_id;
  if (f[23].empty() && options.accounts.size() > 1) {
    send(c, frames::error(order_id, 435, "You must specify an account."));
    return;
  }
  TwsOrder o;
  o.order_id = order_id;
  o.client_id = c.client_id;
  o.perm_id = next_perm_id++;
  // With a single account configured an empty account field means that one; with several, the
  // check above has already refused it.
  o.account = f[23].empty() && !options.accounts.empty() ? options.accounts.front() : f[23];
  o.symbol = f[3];
  // TWS fills in the contract it resolved: its id and trading class.
  const auto* contract = contract_of(f[3]);
  o.con_id = static_cast<int>(parse_int(f[2]).value_or(0));
  // A contract id given in the request wins over the known contract's, while for the trading class
  // on the next line the known contract wins over the request.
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
      // The order is booked but the client hears nothing. This status also makes cancel_order
      // treat it as unacknowledged, so it ends as "ApiCancelled".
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
      // Refers to the order in the book, not the local o, so that the fill below changes what
      // later requests will see.
      auto& booked = upsert_order(o);
      send(c, frames::open_order(booked));
      send(c, frames::order_status(booked));
      // The acknowledgement above precedes the fill. Fill completes any new order; Accept does so
      // for MKT orders alone, when fill_market_orders is set. A LMT order for 100 at 150.25 under
      // Fill gets one fill of 100 at 150.25 and ends "Filled".
      if (options.place_answer == TwsPlaceAnswer::Fill ||
          (options.fill_market_orders && booked.order_type == "MKT"))
        for (const auto& m : fill(booked, price_of(booked), booked.remaining())) send(c, m);
      return;
    }
  }
}

// Types 3 and 4 are the delayed and delayed-frozen ones. When live data is available it is used
// even for a client that asked for delayed data.
bool FakeTws::State::delayed_lines(const Connection& c) const {
  return !options.live_market_data && (c.market_data_type == 3 || c.market_data_type == 4);
}

// The ticks of a quote's present prices for one line.
std::vector<TwsFields> FakeTws::State::quote_ticks(const Connection& c, int ticker_id, const TwsQuote& q) const {
  const bool delayed = delayed_lines(c);
  const auto type = [&](int live) { return delayed ? delayed_tick(live) : live; };
  std::vector<TwsFields> out;
  // An absent price produces no tick at all here, rather than a tick with the price -1.
  if (q.bid) out.push_back(frames::tick_price(ticker_id, type(kBidTick), q.bid, q.size));
  if (q.ask) out.push_back(frames::tick_price(ticker_id, type(kAskTick), q.ask, q.size));
  if (q.last) out.push_back(frames::tick_price(ticker_id, type(kLastTick), q.last, q.size));
  return out;
}

void FakeTws::State::market_data(Connection& c, const TwsRequest& r) {
  const auto& f = r.fields;
  const int ticker_id = static_cast<int>(parse_int(f[2]).value_or(0));
  const std::string& symbol = f[4];
  const auto quote = options.quotes.find(symbol);
  if (quote == options.quotes.end()) {
    send(c, frames::error(ticker_id, 200, "No security definition has been found for the request"));
    return;
  }
  // Without live data a client must first have asked for a delayed type; otherwise it is refused
  // here. The next check then covers clients that did ask while delayed data is switched off.
  if (!options.live_market_data && !delayed_lines(c)) {
    send(c, frames::error(ticker_id, 354,
                          "Requested market data is not subscribed. Check API status by selecting the "
                          "Account menu then under Management choose Market Data Subscription Manager "
                          "and/or Delayed Market Data."));
    return;
  }
  if (!options.live_market_data && !options.delayed_market_data) {
    send(c, frames::error(ticker_id, 10168,
                          "Requested market data is not subscribed. Delayed market data is not enabled."));
    return;
  }
  // Recorded after the refusals above, so a refused request leaves no line behind. Using the same
  // ticker id again points the line at the new symbol.
  c.market_lines[ticker_id] = symbol;
  const bool delayed = delayed_lines(c);
  send(c, frames::tick_req_params(ticker_id, 0.01, "9c0001", 3));
  send(c, frames::market_data_type(ticker_id, delayed ? 3 : 1));
  if (delayed) {
    // A notice rather than a refusal: the line is open and its ticks follow.
    send(c, frames::error(ticker_id, 10167,
                          "Requested market data is not subscribed. Displaying delayed market data."));
  }
  for (const auto& tick : quote_ticks(c, ticker_id, quote->second)) send(c, tick);
  send(c, frames::tick_size(ticker_id, delayed ? delayed_tick(kVolumeTick) : kVolumeTick, 12345));
}

void FakeTws::State::cancel_order(Connection& c, const TwsRequest& r) {
  const auto id = parse_int(r.fields[1]);
  const int order_id = static_cast<int>(id.value_or(0));
  // An id that cannot be read skips the lookup; otherwise its fallback 0 could match a real order
  // 0.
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
    // In each confirming case the status is changed before order_status is called, because the
    // message is built from the order as it stands at that moment.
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
      // The first message shows "PendingCancel" and the second the final status; moving either
      // assignment past its order_status would make the client see the wrong step.
      o->status = "PendingCancel";
      send(c, frames::order_status(*o));
      o->status = final_status;
      send(c, confirmation);
      send(c, frames::order_status(*o));
      return;
    // The notice is all that happens: the order keeps its status, so it is still working and can
    // be cancelled again.
    case TwsCancelAnswer::NoticeOnly:
      send(c, frames::error(order_id, options.cancel_notice.code, options.cancel_notice.text));
      return;
    case TwsCancelAnswer::Silent:
      return;
  }
}

}  // namespace vornix::testing
