// Incoming messages at server version 193, field for field.

#include <tws/answers.hpp>
#include <tws/wire.hpp>

#include "market_data_answers.hpp"
#include "order_answers.hpp"

#include <charconv>

namespace tws {

namespace {

using detail::read_execution;
using detail::read_open_order;
using detail::read_order_status;
using detail::read_position;

// Each read consumes one field, so the order of these statements is the message layout: a read
// added, dropped or swapped shifts every value after it. Nothing is checked between reads because
// the reader remembers its first failure and returns defaults from then on; decode_answer() tests
// for that once at the end. The request id comes first here, with no field to skip before it as
// several other messages have.
ContractData read_contract_data(FieldReader& r) {
  ContractData m;
  m.req_id = r.int_value();
  ContractDetails& d = m.details;
  Contract& c = d.contract;
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  d.last_trade_date = r.text();
  // Kept optional so that a contract without a strike differs from one whose strike is 0.
  c.strike = r.optional_double();
  c.right = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  d.market_name = r.text();
  c.trading_class = r.text();
  c.con_id = r.int_value();
  d.min_tick = r.double_value();
  c.multiplier = r.text();
  d.order_types = r.text();
  d.valid_exchanges = r.text();
  d.price_magnifier = r.int_value();
  d.under_con_id = r.int_value();
  d.long_name = r.escaped_text();
  c.primary_exchange = r.text();
  d.contract_month = r.text();
  d.industry = r.text();
  d.category = r.text();
  d.subcategory = r.text();
  d.time_zone_id = r.text();
  d.trading_hours = r.text();
  d.liquid_hours = r.text();
  d.ev_rule = r.text();
  d.ev_multiplier = r.double_value();
  // Each security id takes two fields, so a count of 3 needs at least 6 unread fields; with 5 left
  // the message is refused before the loop starts. The sign is tested first because the cast would
  // turn -1 into a huge unsigned number.
  const int sec_ids = r.int_value();
  if (sec_ids < 0 || static_cast<std::size_t>(sec_ids) * 2 > r.remaining()) {
    r.fail("contractData: security id count " + std::to_string(sec_ids) + " does not fit the message");
    return m;
  }
  for (int i = 0; i < sec_ids; ++i) {
    // Tag and value are read in separate statements because C++ does not fix the order in which
    // call arguments are evaluated: two text() calls inside emplace_back() could swap them.
    auto tag = r.text();
    auto value = r.text();
    d.sec_id_list.emplace_back(std::move(tag), std::move(value));
  }
  d.agg_group = r.int_value();
  d.under_symbol = r.text();
  d.under_sec_type = r.text();
  d.market_rule_ids = r.text();
  d.real_expiration_date = r.text();
  d.stock_type = r.text();
  d.min_size = r.decimal();
  d.size_increment = r.decimal();
  d.suggested_size_increment = r.decimal();
  // Funds carry 17 more fields at this point. Without the skip, the first of them would be read as
  // the count of ineligibility reasons.
  if (c.sec_type == "FUND") r.skip(17);
  // Bounded like the security ids above: two fields per reason, tested against what is left after
  // the fund fields.
  const int reasons = r.int_value();
  if (reasons < 0 || static_cast<std::size_t>(reasons) * 2 > r.remaining()) {
    r.fail("contractData: ineligibility reason count " + std::to_string(reasons) + " does not fit the message");
    return m;
  }
  for (int i = 0; i < reasons; ++i) {
    auto id = r.text();
    auto text = r.text();
    d.ineligibility_reasons.emplace_back(std::move(id), std::move(text));
  }
  return m;
}

SymbolSamples read_symbol_samples(FieldReader& r) {
  SymbolSamples m;
  m.req_id = r.int_value();
  // The eight fields are the contract id, four contract texts, the derivative count, the
  // description and the issuer id. Two descriptions therefore need at least 16 unread fields, and
  // more when they list derivatives.
  const int count = r.int_value();
  // Each description takes at least eight fields: a count that cannot fit
  // is a broken message, not a reason to reserve memory.
  if (count < 0 || static_cast<std::size_t>(count) * 8 > r.remaining()) {
    r.fail("symbolSamples: count " + std::to_string(count) + " does not fit the message");
    return m;
  }
  // Derivative lists can use up the fields the count check relied on, so the loop also stops at
  // the first failed read instead of adding default entries up to the count.
  for (int i = 0; i < count && r.ok(); ++i) {
    ContractDescription d;
    d.contract.con_id = r.int_value();
    d.contract.symbol = r.text();
    d.contract.sec_type = r.text();
    d.contract.primary_exchange = r.text();
    d.contract.currency = r.text();
    const int derivatives = r.int_value();
    // One field per derivative type. The fields left include those of later descriptions, so this
    // bounds the loop but does not prove that the count is right; a later read past the end still
    // fails the message.
    if (derivatives < 0 || static_cast<std::size_t>(derivatives) > r.remaining()) {
      r.fail("symbolSamples: derivative count " + std::to_string(derivatives) + " does not fit the message");
      return m;
    }
    for (int k = 0; k < derivatives; ++k) d.derivative_sec_types.push_back(r.text());
    d.description = r.text();
    d.issuer_id = r.text();
    m.descriptions.push_back(std::move(d));
  }
  return m;
}

// The accounts arrive as one comma-separated text. Empty pieces are dropped, so "A,,B," gives A
// and B, and an empty text gives no accounts.
ManagedAccounts read_managed_accounts(FieldReader& r) {
  ManagedAccounts m;
  r.skip(1);  // version
  const auto list = r.text();
  std::size_t start = 0;
  // With "A,B" the first pass takes 0 to 1 and moves start to 2; the second finds no comma, uses
  // the size 3 as the end, takes B and moves start to 4, which ends the loop.
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) m.accounts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return m;
}

// The leading version picks the layout. A version that is not a number reads as 0 and enters the
// short branch, but the reader has then recorded the failure and decode_answer() discards the
// result.
Notice read_notice(FieldReader& r) {
  Notice m;
  const int version = r.int_value();
  if (version < 2) {  // an ancient format: one text only
    m.message = r.escaped_text();
    return m;
  }
  m.id = r.int_value();
  m.code = r.int_value();
  m.message = r.escaped_text();
  m.advanced_order_reject_json = r.escaped_text();
  return m;
}

// Names used in decode errors; ids outside this list are looked up among the market data messages.
const char* message_name(int id) {
  switch (id) {
    case answer::order_status_id: return "orderStatus";
    case answer::err_msg_id: return "errMsg";
    case answer::open_order_id: return "openOrder";
    case answer::next_valid_id_id: return "nextValidId";
    case answer::contract_data_id: return "contractData";
    case answer::exec_details_id: return "execDetails";
    case answer::managed_accounts_id: return "managedAccounts";
    case answer::contract_data_end_id: return "contractDataEnd";
    case answer::open_order_end_id: return "openOrderEnd";
    case answer::exec_details_end_id: return "execDetailsEnd";
    case answer::commission_report_id: return "commissionReport";
    case answer::position_id: return "position";
    case answer::position_end_id: return "positionEnd";
    case answer::account_summary_id: return "accountSummary";
    case answer::account_summary_end_id: return "accountSummaryEnd";
    case answer::symbol_samples_id: return "symbolSamples";
    case answer::pnl_id: return "pnl";
    default: return detail::market_data_message_name(id);
  }
}

}  // namespace

// Turns one frame payload into a typed answer: the id field selects the reader, the reader
// consumes the rest, and a single check afterwards turns any recorded failure into an error. An id
// nobody handles is not an error but a Skipped answer.
Result<Decoded> decode_answer(std::string_view payload) {
  FieldReader r(payload);
  const auto id_text = r.view();
  if (!r.ok()) return fail(*r.error());
  int id = 0;
  {
    // Parsed by hand from the raw field because int_value() would accept an empty field as 0. The
    // whole field must be the number: "12x" stops at the x, before the field's end, and is
    // refused.
    auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    if (id_text.empty() || ec != std::errc() || end != id_text.data() + id_text.size()) {
      return fail(Error::make(Error::Kind::Protocol,
                              "a message from TWS does not start with a message id (\"" +
                                  std::string(id_text.substr(0, 20)) + "\")"));
    }
  }
  // Starts as Skipped with no extra fields, so the default case can return it as it stands.
  Decoded d{Skipped{id}, id, 0};
  switch (id) {
    case answer::order_status_id: d.answer = read_order_status(r); break;
    case answer::err_msg_id: d.answer = read_notice(r); break;
    case answer::open_order_id: d.answer = read_open_order(r); break;
    case answer::next_valid_id_id: {
      r.skip(1);
      d.answer = NextValidId{r.int_value()};
      break;
    }
    case answer::contract_data_id: d.answer = read_contract_data(r); break;
    case answer::exec_details_id: d.answer = read_execution(r); break;
    case answer::managed_accounts_id: d.answer = read_managed_accounts(r); break;
    case answer::contract_data_end_id: {
      r.skip(1);
      d.answer = ContractDataEnd{r.int_value()};
      break;
    }
    case answer::open_order_end_id: r.skip(1); d.answer = OpenOrderEnd{}; break;
    case answer::exec_details_end_id: {
      r.skip(1);
      d.answer = ExecDetailsEnd{r.int_value()};
      break;
    }
    case answer::commission_report_id: {
      CommissionReport m;
      r.skip(1);
      m.exec_id = r.text();
      m.commission = r.double_value();
      m.currency = r.text();
      m.realized_pnl = r.optional_double();
      m.yield = r.optional_double();
      m.yield_redemption_date = r.int_value();
      d.answer = std::move(m);
      break;
    }
    case answer::position_id: d.answer = read_position(r); break;
    case answer::position_end_id: r.skip(1); d.answer = PositionEnd{}; break;
    case answer::account_summary_id: {
      AccountSummaryRow m;
      r.skip(1);
      m.req_id = r.int_value();
      m.account = r.text();
      m.tag = r.text();
      m.value = r.text();
      m.currency = r.text();
      d.answer = std::move(m);
      break;
    }
    case answer::account_summary_end_id: {
      r.skip(1);
      d.answer = AccountSummaryEnd{r.int_value()};
      break;
    }
    case answer::symbol_samples_id: d.answer = read_symbol_samples(r); break;
    case answer::pnl_id: {
      PnL m;
      m.req_id = r.int_value();
      m.daily_pnl = r.optional_double();
      m.unrealized_pnl = r.optional_double();
      m.realized_pnl = r.optional_double();
      d.answer = std::move(m);
      break;
    }
    default:
      // Returns before the extra-field count is taken: the unread fields of a skipped message are
      // no layout mismatch, and route() would otherwise log them as one.
      if (!detail::read_market_data(id, r, d.answer)) return d;  // Skipped: not ours to read
      break;
  }
  // A message that failed anywhere is dropped whole, even if its first fields were read, and the
  // error is prefixed with the message's name and id.
  if (!r.ok()) {
    Error error = *r.error();
    error.message = std::string(message_name(id)) + " (id " + std::to_string(id) + "): " + error.message;
    return fail(std::move(error));
  }
  // Surplus fields do not fail the message; the count lets route() log the mismatch and still use
  // the known fields.
  d.extra_fields = r.remaining();
  return d;
}

// Has three outcomes: a reply, an error when a two-field frame has no numeric version, and an
// empty optional when the field count is not two. On the last, Core::handshake() goes on to the
// next frame.
Result<std::optional<HandshakeReply>> decode_handshake_reply(std::string_view payload) {
  FieldReader r(payload);
  if (r.remaining() != 2) return std::optional<HandshakeReply>();
  HandshakeReply reply;
  reply.server_version = r.int_value();
  reply.connection_time = r.text();
  if (!r.ok()) {
    Error error = *r.error();
    error.message = "the handshake reply from TWS: " + error.message;
    return fail(std::move(error));
  }
  return std::optional<HandshakeReply>(std::move(reply));
}

}  // namespace tws
