/*
 * Turns order tickets into fills against a small simulated market and renders the outcome as JSON.
 * After construction, cash, positions and realized P&L change only in fill(), which place() calls
 * for an order the market already meets and match_resting() calls for one that waited. step() and
 * set_quote() move quotes first and run match_resting() afterwards. Accepted orders, cancels and
 * fills note their account in changed_, and fills also go to fills_; both grow until the owner
 * takes them. Prices are compared as integer cents and become dollars for the cash arithmetic and
 * the JSON.
 */
#include "vornix/sim/paper_book.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

namespace vornix::sim {

namespace {

using nlohmann::json;

// Wall-clock milliseconds since the Unix epoch. They only stamp records: matching goes by the
// order of orders_, so a clock that jumps back changes no fill.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Rounded to the cent, so that sums of fills print as money.
double to_cent(double value) { return std::round(value * 100.0) / 100.0; }

// A limit price in whole cents, rounded the trader's way: a buy down and a
// sell up, so that a fill at it is never worse than the limit. The slack
// absorbs binary fractions, e.g. 195.37 * 100 = 19536.999...
std::int64_t limit_cents(double limit, bool buy) {
  // Measured in cents. Without it a buy at 195.37 would floor to 19536 and miss an ask of 19537.
  constexpr double kSlack = 1e-6;
  return static_cast<std::int64_t>(buy ? std::floor(limit * 100.0 + kSlack) : std::ceil(limit * 100.0 - kSlack));
}

// Whether the market has come to a limit: a buy's to the ask, a sell's to the bid.
bool reaches(double limit, bool buy, const PaperInstrument& market) {
  // Equality counts as reached. The rounding decides the edge: a sell limit of 195.425 becomes
  // 19543 cents, so a bid of 19542 does not reach it.
  return buy ? market.ask_cents <= limit_cents(limit, true) : market.bid_cents >= limit_cents(limit, false);
}

// positions_json() hands this code out as the uid and close() rebuilds it to find the position, so
// both must use the same format, e.g. "P-DEMO-1-AAPL".
std::string position_code(const std::string& account, const std::string& symbol) {
  return "P-" + account + "-" + symbol;
}

}  // namespace

PaperBook::PaperBook(const std::vector<AccountSeed>& accounts, std::uint64_t seed) : random_(seed) {
  // Bid and ask are in cents. The order matters too: step() draws random numbers stock by stock,
  // so reordering or inserting an entry changes the quotes a given seed produces.
  instruments_ = {
      {1001, "AAPL", "Apple Inc.", 19542, 19544},
      {1002, "AMZN", "Amazon.com Inc.", 18610, 18613},
      {1003, "MSFT", "Microsoft Corporation", 41520, 41525},
      {1004, "NVDA", "NVIDIA Corporation", 12135, 12137},
      {1005, "TSLA", "Tesla Inc.", 24850, 24855},
      {1006, "GOOGL", "Alphabet Inc. Class A", 17180, 17182},
  };
  const std::int64_t now = now_ms();
  // Three days in milliseconds, 259,200,000, computed in int; 25 days or more written this way
  // would overflow 32 bits.
  const std::int64_t opened = now - 3 * 24 * 3600 * 1000;
  constexpr double kStartingCash = 100000.0;
  bool first_paper = true;
  for (const auto& seed_account : accounts) {
    PaperAccount account{seed_account.id, seed_account.paper, kStartingCash, 0, {}};
    if (seed_account.paper && first_paper) {
      first_paper = false;
      // Bought a little while ago: one position in profit, one at a loss.
      account.positions = {{"AAPL", 100, 193.27, opened, opened}, {"MSFT", 50, 418.60, opened, opened}};
      // Rests because 119.50 is below NVDA's starting ask of 121.37. It is stored directly instead
      // of through place(), so a new book reports no changed account. It takes the first order id,
      // 5001, and the next order gets 5002.
      orders_.push_back({.id = next_order_id(), .account = account.id, .symbol = "NVDA", .type = "LIMIT",
                         .time_in_force = "GTC", .status = "WORKING", .quantity = 10, .limit_price = 119.50,
                         .average_fill = std::nullopt, .created_ms = now, .modified_ms = now, .last_fill_ms = std::nullopt});
    } else if (seed_account.paper) {
      account.positions = {{"AMZN", 20, 180.05, opened, opened}};
    } else {
      account.positions = {{"GOOGL", 30, 165.40, opened, opened}};
    }
    // The seeded shares are paid for out of the starting cash, so equity starts at 100,000 plus
    // the open P&L. For the first paper account: 100 * 193.27 + 50 * 418.60 = 40,257 spent, 59,743
    // left.
    for (const auto& position : account.positions) account.cash -= position.quantity * position.average_price;
    accounts_.push_back(std::move(account));
  }
}

// Exact, case-sensitive match; null when unknown. instruments_ keeps its size after construction
// and quotes change in place, so the pointer stays valid as long as the book itself stays put.
const PaperInstrument* PaperBook::instrument(const std::string& symbol) const {
  const auto found = std::ranges::find(instruments_, symbol, &PaperInstrument::symbol);
  return found == instruments_.end() ? nullptr : &*found;
}

PaperInstrument* PaperBook::instrument_mut(const std::string& symbol) {
  const auto found = std::ranges::find(instruments_, symbol, &PaperInstrument::symbol);
  return found == instruments_.end() ? nullptr : &*found;
}

// Null for an unknown id. The account's address is stable once the book is built, but fill() adds
// and erases entries in its positions, so iterators into those do not survive a fill.
const PaperAccount* PaperBook::account(const std::string& id) const {
  const auto found = std::ranges::find(accounts_, id, &PaperAccount::id);
  return found == accounts_.end() ? nullptr : &*found;
}

PaperAccount* PaperBook::account_mut(const std::string& id) {
  const auto found = std::ranges::find(accounts_, id, &PaperAccount::id);
  return found == accounts_.end() ? nullptr : &*found;
}

// Copies, in the order they were placed; an unknown account gives an empty list, not an error.
std::vector<PaperOrder> PaperBook::orders(const std::string& account_id) const {
  std::vector<PaperOrder> out;
  for (const auto& order : orders_)
    if (order.account == account_id) out.push_back(order);
  return out;
}

void PaperBook::changed(const std::string& account_id) {
  if (std::ranges::find(changed_, account_id) == changed_.end()) changed_.push_back(account_id);
}

// Taking empties the list, so a second call returns nothing until the book changes again. Accounts
// and fills are drained separately.
std::vector<std::string> PaperBook::take_changed_accounts() { return std::exchange(changed_, {}); }
std::vector<PaperFill> PaperBook::take_fills() { return std::exchange(fills_, {}); }

// All checks come before an id is drawn, so a refused ticket uses up no id and leaves the book as
// it was.
std::expected<std::int64_t, std::string> PaperBook::place(const OrderTicket& ticket) {
  if (account(ticket.account) == nullptr) return std::unexpected("unknown account \"" + ticket.account + "\"");
  const PaperInstrument* market = instrument(ticket.symbol);
  if (market == nullptr) return std::unexpected("unknown symbol \"" + ticket.symbol + "\"");
  if (ticket.side != "BUY" && ticket.side != "SELL")
    return std::unexpected("order side must be BUY or SELL, not \"" + ticket.side + "\"");
  if (ticket.type != "MARKET" && ticket.type != "LIMIT")
    return std::unexpected("the demo broker takes MARKET and LIMIT orders, not \"" + ticket.type + "\"");
  // The finite check is needed on its own: NaN is not <= 0, and infinity equals its own floor.
  // Whole numbers also let fill() compare a position with zero exactly.
  if (!std::isfinite(ticket.quantity) || ticket.quantity <= 0 || std::floor(ticket.quantity) != ticket.quantity)
    return std::unexpected("quantity must be a positive whole number of shares");
  const bool limit = ticket.type == "LIMIT";
  if (limit && (!ticket.limit_price || !std::isfinite(*ticket.limit_price) || *ticket.limit_price <= 0))
    return std::unexpected("a LIMIT order needs a positive limit price");

  const bool buy = ticket.side == "BUY";
  const std::int64_t now = now_ms();
  // From here on the sign of quantity carries the side. A limit price sent with a MARKET ticket is
  // dropped, so it never shows up in the order's JSON.
  PaperOrder order{.id = next_order_id(),
                   .account = ticket.account,
                   .symbol = ticket.symbol,
                   .type = ticket.type,
                   .time_in_force = ticket.time_in_force,
                   .status = "WORKING",
                   .quantity = buy ? ticket.quantity : -ticket.quantity,
                   .limit_price = limit ? ticket.limit_price : std::nullopt,
                   .average_fill = std::nullopt,
                   .created_ms = now,
                   .modified_ms = now,
                   .last_fill_ms = std::nullopt};
  order.position_effect = position_effect(*account(ticket.account), ticket.symbol, order.quantity);
  // A marketable order takes the price the market offers now.
  const bool marketable = !limit || reaches(*ticket.limit_price, buy, *market);
  // A marketable limit gets the better market price: a buy limited at 196.00 with the ask at 19544
  // cents fills at 195.44. The fill works on the local order, which must therefore be stored after
  // it.
  if (marketable) fill(order, buy ? market->ask_cents : market->bid_cents);
  orders_.push_back(order);
  changed(ticket.account);
  return order.id;
}

// Ids are compared as text, so one that is not a number is simply not found. An empty account id
// matches the order in whichever account holds it.
std::expected<void, std::string> PaperBook::cancel(const std::string& account_id, const std::string& order_id) {
  const auto found = std::ranges::find_if(orders_, [&](const PaperOrder& order) {
    return std::to_string(order.id) == order_id && (account_id.empty() || order.account == account_id);
  });
  if (found == orders_.end()) return std::unexpected("order " + order_id + " not found");
  if (found->status == "FILLED") return std::unexpected("order " + order_id + " is already filled and cannot be cancelled");
  if (found->status == "CANCELLED") return std::unexpected("order " + order_id + " is already cancelled");
  found->status = "CANCELLED";
  ++found->version;
  found->modified_ms = now_ms();
  changed(found->account);
  return {};
}

// Sends the opposite side for the full size, so a short of -30 becomes a BUY of 30. It goes
// through place(), so the close appears among the orders and, being a market order, has filled
// when this returns.
std::expected<std::int64_t, std::string> PaperBook::close(const std::string& account_id, const std::string& position) {
  const PaperAccount* holder = account(account_id);
  if (holder == nullptr) return std::unexpected("unknown account \"" + account_id + "\"");
  const auto found = std::ranges::find_if(holder->positions, [&](const PaperPosition& p) {
    return p.symbol == position || position_code(account_id, p.symbol) == position;
  });
  if (found == holder->positions.end() || found->quantity == 0)
    return std::unexpected("no open position " + position + " in " + account_id);
  // The ticket copies the symbol, which matters because the fill inside place() erases the very
  // position that found points to.
  return place({.account = account_id,
                .symbol = found->symbol,
                .side = found->quantity > 0 ? "SELL" : "BUY",
                .type = "MARKET",
                .quantity = std::fabs(found->quantity),
                .limit_price = std::nullopt});
}

// Only the direction counts, not the size: selling 150 against a long of 100 is CLOSING although
// it leaves a short of 50.
std::string PaperBook::position_effect(const PaperAccount& holder, const std::string& symbol,
                                      double signed_quantity) const {
  const auto held = std::ranges::find(holder.positions, symbol, &PaperPosition::symbol);
  const bool against = held != holder.positions.end() && held->quantity != 0 &&
                       (held->quantity > 0) != (signed_quantity > 0);
  return against ? "CLOSING" : "OPENING";
}

// Fills all that remains of the order at one price; there are no partial fills. The order's
// account must exist, since the lookup is not checked for null: place() makes sure of that. The
// order may be a local one or an element of orders_, which this does not resize.
void PaperBook::fill(PaperOrder& order, std::int64_t price_cents) {
  PaperAccount& holder = *account_mut(order.account);
  // Must run before the position changes. A resting sell placed with nothing held was OPENING, but
  // is CLOSING if shares were bought in the meantime.
  order.position_effect = position_effect(holder, order.symbol, order.quantity);
  const double price = dollars(price_cents);
  const double sign = order.quantity < 0 ? -1.0 : 1.0;
  const double amount = std::fabs(order.quantity) - order.filled;
  const double signed_amount = sign * amount;
  const std::int64_t now = now_ms();

  // A buy lowers cash and a sell raises it, short sales included: buying 10 at 119.50 takes
  // 1,195.00.
  holder.cash = to_cent(holder.cash - signed_amount * price);
  auto position = std::ranges::find(holder.positions, order.symbol, &PaperPosition::symbol);
  if (position == holder.positions.end()) {
    holder.positions.push_back({order.symbol, 0, 0, now, now});
    // push_back may reallocate the vector, so the iterator is taken afresh.
    position = std::prev(holder.positions.end());
  }
  const double held = position->quantity;
  if (held == 0 || (held > 0) == (signed_amount > 0)) {
    // Weighted average of old and new shares: 100 at 193.27 plus 100 at 195.44 gives 194.355, kept
    // unrounded. With nothing held it is just the fill price.
    position->average_price = (std::fabs(held) * position->average_price + amount * price) / (std::fabs(held) + amount);
  } else {
    // Only the part that offsets the position realizes P&L, and the remainder keeps its average.
    // Selling 40 of 100 bought at 193.27 for 195.42 books 40 * 2.15 = 86.00. For a short the sign
    // flips, so buying back lower is a gain.
    const double closing = std::min(std::fabs(held), amount);
    holder.realized_today = to_cent(holder.realized_today + closing * (price - position->average_price) * (held > 0 ? 1 : -1));
    // A fill larger than the position turns it around at the fill price.
    if (amount > std::fabs(held)) position->average_price = price;
  }
  position->quantity = held + signed_amount;
  position->modified_ms = now;
  // A flat position is removed, not kept at zero. The iterator is invalid afterwards, so this has
  // to stay its last use.
  if (position->quantity == 0) holder.positions.erase(position);

  order.filled = std::fabs(order.quantity);
  order.average_fill = price;
  order.status = "FILLED";
  ++order.version;
  order.modified_ms = now;
  order.last_fill_ms = now;
  fills_.push_back({order.account, order.symbol, amount, price});
  changed(order.account);
}

// Goes through the orders in the order they were placed. A resting order fills at its own limit
// even if the market went past it: a buy at 119.50 with the ask at 119.40 still pays 119.50.
void PaperBook::match_resting() {
  for (auto& order : orders_) {
    if (order.status != "WORKING" || !order.limit_price) continue;
    const PaperInstrument& market = *instrument(order.symbol);
    const bool buy = order.quantity > 0;
    if (reaches(*order.limit_price, buy, market)) fill(order, limit_cents(*order.limit_price, buy));
  }
}

// All quotes move before any order is matched. The new bid is the old one plus -2 to +2 cents,
// with weights 1, 3, 4, 3, 1 out of 12.
void PaperBook::step() {
  // Mostly small moves, as a liquid stock quoted several times a second.
  std::discrete_distribution<int> move({1, 3, 4, 3, 1});
  // Draws 0, 1 or 2, which the extra cent below turns into a spread of 1 to 3 cents, so the ask
  // stays above the bid.
  std::discrete_distribution<int> spread({5, 3, 1});
  for (auto& market : instruments_) {
    // The walk cannot take a bid below 1.00; a lower one put there by set_quote() is lifted to
    // 1.00 at the next step.
    const std::int64_t bid = std::max<std::int64_t>(100, market.bid_cents + (move(random_) - 2));
    market.bid_cents = bid;
    market.ask_cents = bid + 1 + spread(random_);
  }
  match_resting();
}

std::expected<void, std::string> PaperBook::set_quote(const std::string& symbol, double bid, double ask) {
  PaperInstrument* market = instrument_mut(symbol);
  if (market == nullptr) return std::unexpected("unknown symbol \"" + symbol + "\"");
  // Rounded before the check, so a bid of 10.001 and an ask of 10.004 both become 1000 cents and
  // are refused. A refused quote leaves the old one in place.
  const std::int64_t bid_cents = std::llround(bid * 100.0);
  const std::int64_t ask_cents = std::llround(ask * 100.0);
  if (bid_cents <= 0 || ask_cents <= bid_cents) return std::unexpected("a quote needs 0 < bid < ask");
  market->bid_cents = bid_cents;
  market->ask_cents = ask_cents;
  match_resting();
  return {};
}

// "quantity" is signed while the filled and remaining amounts are not: a working sell of 10 shows
// -10, 0 and 10. A cancelled order has nothing remaining.
json PaperBook::orders_json(const std::string& account_id) const {
  json list = json::array();
  for (const auto& order : orders_) {
    if (order.account != account_id) continue;
    const double size = std::fabs(order.quantity);
    json leg{{"instrument", order.symbol},
             {"positionEffect", order.position_effect},
             {"legRatio", 1},
             {"quantity", order.quantity},
             {"filledQuantity", order.filled},
             {"remainingQuantity", order.status == "WORKING" ? size - order.filled : 0.0}};
    json item{{"account", order.account},
              {"orderId", order.id},
              {"orderCode", "DEMO-" + std::to_string(order.id)},
              {"orderChainId", order.id},
              {"version", order.version},
              {"type", order.type},
              {"instrument", order.symbol},
              {"status", order.status},
              {"finalStatus", order.status != "WORKING"},
              {"side", order.quantity < 0 ? "SELL" : "BUY"},
              {"tif", order.time_in_force},
              {"timeInForce", order.time_in_force},
              {"quantity", order.quantity},
              {"filledQuantity", order.filled},
              {"remainingQuantity", order.status == "WORKING" ? size - order.filled : 0.0},
              {"legCount", 1},
              {"createdTime", order.created_ms},
              {"modifiedTime", order.modified_ms}};
    if (order.limit_price) {
      item["limitPrice"] = *order.limit_price;
      leg["price"] = *order.limit_price;
    }
    if (order.average_fill) {
      item["averagePrice"] = *order.average_fill;
      leg["averagePrice"] = *order.average_fill;
    }
    if (order.last_fill_ms) item["lastFillTime"] = *order.last_fill_ms;
    // The array takes a copy of leg, so the optional prices must be added to it before this line.
    item["legs"] = json::array({leg});
    list.push_back(std::move(item));
  }
  return list;
}

json PaperBook::positions_json(const std::string& account_id) const {
  json list = json::array();
  const PaperAccount* holder = account(account_id);
  if (holder == nullptr) return list;
  for (const auto& position : holder->positions) {
    const std::string code = position_code(account_id, position.symbol);
    // Uses the unrounded average and keeps the sign, so a short has a negative cost; "costBasis"
    // is the rounded price per share.
    const double cost = to_cent(position.quantity * position.average_price);
    list.push_back({{"uid", code},
                    {"accountId", account_id},
                    {"positionKey", {{"instrumentId", instrument(position.symbol)->id}, {"positionCode", code}}},
                    {"quantity", position.quantity},
                    {"cost", cost},
                    {"costBasis", to_cent(position.average_price)},
                    {"openCost", cost},
                    {"time", position.opened_ms},
                    {"modifiedTime", position.modified_ms},
                    {"symbol", position.symbol}});
  }
  return list;
}

json PaperBook::metrics_json(const std::string& account_id) const {
  const PaperAccount* holder = account(account_id);
  if (holder == nullptr) return json::object();
  double market_value = 0;
  double gross = 0;
  double open_pl = 0;
  for (const auto& position : holder->positions) {
    const PaperInstrument& market = *instrument(position.symbol);
    // Longs are worth the bid, shorts cost the ask to buy back.
    const double mark = dollars(position.quantity > 0 ? market.bid_cents : market.ask_cents);
    market_value += position.quantity * mark;
    // Absolute size, so longs and shorts both need margin instead of cancelling out.
    gross += std::fabs(position.quantity) * mark;
    open_pl += position.quantity * (mark - position.average_price);
  }
  // A short's value is negative and lowers equity. For the seeded first paper account at the
  // starting quotes: 59,743 + 40,302 = 100,045, margin 20,151, available 79,894.
  const double equity = holder->cash + market_value;
  const double initial_margin = gross * 0.5;
  const double available = equity - initial_margin;
  // Rounding happens only here, so the sums above carry no rounded parts. Available funds may go
  // negative, while buying power stops at zero.
  return {{"availableFunds", to_cent(available)},
          {"openPl", to_cent(open_pl)},
          {"equity", to_cent(equity)},
          {"initialMargin", to_cent(initial_margin)},
          {"maintenanceMargin", to_cent(gross * 0.25)},
          {"netLiquidation", to_cent(equity)},
          {"cashWithoutLoan", to_cent(holder->cash)},
          {"stockBuyingPower", to_cent(std::max(0.0, 2.0 * available))},
          {"settledFunds", to_cent(holder->cash)},
          {"dayClosedPl", holder->realized_today},
          {"dayNetPl", to_cent(holder->realized_today + open_pl)},
          {"dayOpenPl", to_cent(open_pl)}};
}

// One timestamp covers the whole batch. The mark is the midpoint rounded to the cent: 19542 and
// 19544 give 195.43.
json PaperBook::quotes_json() const {
  json list = json::array();
  const std::int64_t now = now_ms();
  for (const auto& market : instruments_) {
    list.push_back({{"symbol", market.symbol},
                    {"bid", dollars(market.bid_cents)},
                    {"ask", dollars(market.ask_cents)},
                    {"markPrice", to_cent(dollars(market.bid_cents + market.ask_cents) / 2.0)},
                    {"date", now}});
  }
  return list;
}

// The id here is the one positions_json() reports as "instrumentId", which lets a client match a
// position to its instrument.
json PaperBook::instrument_json(const PaperInstrument& instrument) {
  return {{"id", instrument.id},     {"symbol", instrument.symbol}, {"description", instrument.description},
          {"type", "STOCK"},         {"currency", "USD"},           {"precision", 2},
          {"lotSize", 1.0},          {"priceIncrement", 0.01},      {"quantityIncrement", 1.0},
          {"open", true}};
}

json PaperBook::instruments_json() const {
  json list = json::array();
  for (const auto& market : instruments_) list.push_back(instrument_json(market));
  return list;
}

}  // namespace vornix::sim
