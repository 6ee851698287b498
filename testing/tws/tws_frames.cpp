/*
 * Turns the fake's records into messages of the TWS wire protocol. Each answer function returns a
 * flat list of text fields that starts with the message id; payload() joins such a list into
 * bytes, frame() puts the length in front, and split() takes a payload apart again. Fields are
 * known by position alone, so a value that is absent still needs its place, filled with an empty
 * string or an agreed marker. Nothing here keeps state, so the order in which messages go out is
 * up to the caller.
 */
#include "vornix/testing/tws_frames.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vornix::testing::tws_frames {

namespace {

std::string text(std::int64_t value) { return std::to_string(value); }

std::string big_endian(std::uint32_t value) {
  std::string out(4, '\0');
  // Most significant byte first, whatever the byte order of the host: 258 becomes 00 00 01 02.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * (3 - i))) & 0xff);
  return out;
}

// The fallback serves open_order(), exec_details() and contract_data(); position() sends its local
// symbol as it stands, even when empty.
std::string local_or_symbol(const std::string& local, const std::string& symbol) {
  return local.empty() ? symbol : local;
}

}  // namespace

// ---------------------------------------------------------------- framing

std::string payload(const TwsFields& fields) {
  // The NUL ends each field rather than separating two, so an empty field is a lone NUL and {"62",
  // "1"} takes five bytes. A field must not contain a NUL itself, or split() would see two fields.
  std::string out;
  for (const auto& field : fields) {
    out += field;
    out.push_back('\0');
  }
  return out;
}

std::string frame(const TwsFields& fields) {
  auto body = payload(fields);
  // The length counts the body without its own four bytes: position_end() goes out as 00 00 00 05
  // and then five bytes.
  return big_endian(static_cast<std::uint32_t>(body.size())) + body;
}

// Expects a payload without its length prefix. Empty fields survive: "A", NUL, NUL gives "A" and
// an empty string.
std::optional<TwsFields> split(std::string_view bytes) {
  // The loop below relies on this check. With a NUL at the end, find() succeeds for each field;
  // without it, `end` would be npos, `end + 1` would wrap to 0 and the loop would start over.
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  TwsFields fields;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find('\0', start);
    fields.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::string handshake(std::string_view version_text) {
  // The explicit length of 4 keeps the NUL after "API"; built from the literal alone, the string
  // would stop before it. The version text follows its length and has no NUL of its own.
  return std::string("API\0", 4) + big_endian(static_cast<std::uint32_t>(version_text.size())) +
         std::string(version_text);
}

std::string handshake_reply(int server_version, std::string_view connection_time) {
  // Unlike the answers below, the reply has no message id: the server version is its first field.
  return frame({text(server_version), std::string(connection_time)});
}

// ---------------------------------------------------------------- numbers

std::string shortest(double value) {
  if (value == 0) return "0";  // also for -0
  // Fixed notation writes out each zero, so a very small or very large double takes more than 300
  // characters; 400 leaves room for the sign and the point.
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

// Java's Double.toString: plain decimals between 10^-3 and 10^7 with at
// least one digit after the point, otherwise "d.dddE±n".
std::string java_double(double value) {
  if (value == 0) return "0.0";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (std::isnan(value)) return "NaN";
  const double magnitude = std::fabs(value);
  std::array<char, 400> buffer{};
  // Fixed notation drops the point for whole numbers, so 100 is written as "100" and becomes
  // "100.0", while 150.25 stays as it is.
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed);
    std::string out(buffer.data(), ec == std::errc() ? end : buffer.data());
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific);
  std::string sci(buffer.data(), ec == std::errc() ? end : buffer.data());
  auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  // to_chars writes a sign and at least two exponent digits, which Java does not; going through an
  // int removes the plus and the leading zero. So 1e7 goes from "1e+07" to "1.0E7", and 0.00025
  // from "2.5e-04" to "2.5E-4".
  int exponent = std::stoi(sci.substr(e + 1));
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  return mantissa + "E" + std::to_string(exponent);
}

// Keeps an absent value apart from a real zero: the first is sent as dbl_max_text, the second as
// "0.0".
std::string java_or_unset(const std::optional<double>& value) {
  return value ? java_double(*value) : std::string(dbl_max_text);
}

// ---------------------------------------------------------------- answers

TwsFields managed_accounts(const std::vector<std::string>& accounts) {
  std::string list;
  // The comma goes in front of each account but the first, so there is none at the end, and no
  // accounts at all give an empty field.
  for (const auto& account : accounts) list += (list.empty() ? "" : ",") + account;
  return {"15", "1", list};
}

TwsFields next_valid_id(int order_id) { return {"9", "1", text(order_id)}; }

TwsFields error(int id, int code, std::string_view message, std::string_view advanced_json) {
  return {"4", "2", text(id), text(code), std::string(message), std::string(advanced_json)};
}

// The boolean at the end of the row is not sent.
TwsFields account_summary(int req_id, const TwsSummaryRow& row) {
  return {"63", "1", text(req_id), row.account, row.tag, row.value, row.currency};
}

TwsFields account_summary_end(int req_id) { return {"64", "1", text(req_id)}; }

// Quantities go through shortest() and prices through java_double(), so 100 shares are "100" while
// a cost of 150 would be "150.0". The empty fields and the zero strike hold the places of contract
// terms that a stock does not have.
TwsFields position(const TwsPosition& p) {
  return {"61",       "3",        p.account,        text(p.con_id),       p.symbol,
          p.sec_type, "",         java_double(0),   "",                   "",
          p.exchange, p.currency, p.local_symbol,   p.trading_class,      shortest(p.position),
          java_double(p.avg_cost)};
}

TwsFields position_end() { return {"62", "1"}; }

TwsFields open_order(const TwsOrder& o) {
  // All 133 fields start empty and an index not set below is still sent as an empty field, so the
  // later ones keep their places. The fixed indexes hold only while the list counts at 70 to 72
  // and 102 are zero, since entries of those lists would push the rest back.
  TwsFields f(133);
  f[0] = "5";
  f[1] = text(o.order_id);
  f[2] = text(o.con_id);
  f[3] = o.symbol;
  f[4] = o.sec_type;
  f[6] = java_double(0);  // strike
  f[9] = o.exchange;
  f[10] = o.currency;
  f[11] = local_or_symbol(o.local_symbol, o.symbol);
  f[12] = o.trading_class;
  f[13] = o.action;
  f[14] = shortest(o.quantity);
  f[15] = o.order_type;
  // A missing limit price is sent as an empty field, but a missing auxiliary price as "0.0".
  f[16] = o.limit_price ? java_double(*o.limit_price) : "";
  f[17] = java_double(o.aux_price.value_or(0));
  f[18] = o.tif;
  f[20] = o.account;
  f[22] = "0";  // origin: customer
  f[23] = o.order_ref;
  f[24] = text(o.client_id);
  f[25] = text(o.perm_id);
  f[26] = "0";            // outsideRth
  f[27] = "0";            // hidden
  f[28] = java_double(0); // discretionaryAmt
  f[39] = "0";            // shortSaleSlot
  f[41] = "-1";           // exemptCode
  f[42] = "0";            // auctionStrategy
  f[49] = f[50] = f[51] = "0";  // blockOrder, sweepToFill, allOrNone
  f[53] = "3";                  // ocaType
  f[54] = f[55] = "0";          // eTradeOnly, firmQuoteOnly
  f[57] = text(o.parent_id);
  f[58] = "0";  // triggerMethod
  f[60] = "0";  // volatilityType
  f[63] = f[64] = "0";          // continuousUpdate, referencePriceType
  f[70] = f[71] = f[72] = "0";  // combo legs, order combo legs, smart combo routing params: none
  f[77] = "0";                  // optOutSmartRouting
  f[80] = f[81] = "0";          // notHeld, no delta-neutral contract
  f[83] = f[84] = "0";          // solicited, whatIf
  f[85] = o.status;
  f[99] = o.warning_text;
  f[100] = f[101] = "0";        // randomizeSize, randomizePrice
  f[102] = "0";                 // no conditions
  f[110] = "0";                 // adjustableTrailingUnit
  f[115] = f[116] = f[117] = "0";
  f[121] = "0";                 // autoCancelParent
  f[128] = f[130] = "0";        // professionalCustomer, includeOvernight
  return f;
}

// Fill prices use shortest() here and java_double() in exec_details(), so a fill at 150 reads
// "150" in one message and "150.0" in the other.
TwsFields order_status(const TwsOrder& o) {
  return {"3",
          text(o.order_id),
          o.status,
          shortest(o.filled),
          shortest(o.remaining()),
          shortest(o.avg_fill_price),
          text(o.perm_id),
          text(o.parent_id),
          shortest(o.last_fill_price),
          text(o.client_id),
          o.why_held,
          "0"};
}

TwsFields open_order_end() { return {"53", "1"}; }

TwsFields exec_details(const TwsExecution& e) {
  return {"11",
          text(e.req_id),
          text(e.order_id),
          text(e.con_id),
          e.symbol,
          e.sec_type,
          "",
          java_double(0),
          "",
          "",
          e.exchange,
          e.currency,
          local_or_symbol(e.local_symbol, e.symbol),
          e.trading_class,
          e.exec_id,
          e.time,
          e.account,
          e.exchange,
          e.side,
          shortest(e.shares),
          java_double(e.price),
          text(e.perm_id),
          text(e.client_id),
          "0",
          shortest(e.cum_qty),
          java_double(e.avg_price),
          e.order_ref,
          "",
          "",
          "",
          text(e.last_liquidity),
          "0"};
}

TwsFields commission_report(const TwsCommission& r) {
  return {"59", "1", r.exec_id, java_double(r.commission), r.currency,
          java_or_unset(r.realized_pnl), java_or_unset(r.yield), text(r.yield_redemption_date)};
}

TwsFields pnl(int req_id, const TwsPnl& p) {
  return {"94", text(req_id), java_or_unset(p.daily), java_or_unset(p.unrealized),
          java_or_unset(p.realized)};
}

TwsFields symbol_samples(int req_id, const std::vector<TwsSymbolMatch>& matches) {
  TwsFields f = {"79", text(req_id), text(static_cast<std::int64_t>(matches.size()))};
  for (const auto& m : matches) {
    f.insert(f.end(), {text(m.con_id), m.symbol, m.sec_type, m.primary_exchange, m.currency,
                       text(static_cast<std::int64_t>(m.derivative_sec_types.size()))});
    f.insert(f.end(), m.derivative_sec_types.begin(), m.derivative_sec_types.end());
    f.push_back(m.description);
    f.push_back(m.issuer_id);
  }
  return f;
}

TwsFields contract_data(int req_id, const TwsContractDetails& d) {
  TwsFields f = {"10",
                 text(req_id),
                 d.symbol,
                 d.sec_type,
                 "",
                 "",
                 java_double(0),
                 "",
                 d.exchange,
                 d.currency,
                 local_or_symbol(d.local_symbol, d.symbol),
                 d.market_name,
                 d.trading_class,
                 text(d.con_id),
                 java_double(d.min_tick),
                 d.multiplier,
                 d.order_types,
                 d.valid_exchanges,
                 "1",  // priceMagnifier
                 "0",  // underConId
                 d.long_name,
                 d.primary_exchange,
                 "",
                 d.industry,
                 d.category,
                 d.subcategory,
                 d.time_zone_id,
                 d.trading_hours,
                 d.liquid_hours,
                 "",
                 "",
                 text(static_cast<std::int64_t>(d.sec_ids.size()))};
  // Each identifier adds two fields after the count, which moves the tail: the market rule ids are
  // at index 35 without identifiers and at 37 with a single ISIN.
  for (const auto& [tag, value] : d.sec_ids) f.insert(f.end(), {tag, value});
  f.insert(f.end(), {"1", "", "", d.market_rule_ids, "", d.stock_type, shortest(d.min_size),
                     shortest(d.size_increment), shortest(d.suggested_size_increment), "0"});
  return f;
}

TwsFields contract_data_end(int req_id) { return {"52", "1", text(req_id)}; }

TwsFields tick_price(int ticker_id, int tick_type, std::optional<double> price, double size) {
  // A missing price is sent as -1, the protocol's mark for no price, and not as zero or an empty
  // field.
  return {"1", "6", text(ticker_id), text(tick_type), price ? java_double(*price) : "-1.0", shortest(size), "0"};
}

TwsFields tick_size(int ticker_id, int tick_type, double size) {
  return {"2", "6", text(ticker_id), text(tick_type), shortest(size)};
}

TwsFields market_data_type(int ticker_id, int type) { return {"58", "1", text(ticker_id), text(type)}; }

TwsFields tick_req_params(int ticker_id, double min_tick, std::string_view bbo_exchange,
                          int snapshot_permissions) {
  return {"81", text(ticker_id), java_double(min_tick), std::string(bbo_exchange), text(snapshot_permissions)};
}

}  // namespace vornix::testing::tws_frames
