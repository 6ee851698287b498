// Incoming messages at server version 193, field for field.

#include <tws/answers.hpp>
#include <tws/wire.hpp>

#include "market_data_answers.hpp"

#include <charconv>

namespace tws {

namespace {

// The contract fields that openOrder, execDetails and position share, from
// conId to localSymbol, in their order on the wire.
void read_contract_head(FieldReader& r, Contract& c) {
  c.con_id = r.int_value();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.optional_double();
  c.right = r.text();
  c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
}

// Walks the optional groups of an openOrder (delta-neutral, combo legs,
// scale, hedge, algo, PEG BENCH, conditions) so that the order state after
// them is found wherever the groups put it.
OpenOrder read_open_order(FieldReader& r) {
  OpenOrder m;
  Contract& c = m.contract;
  Order& o = m.order;
  OrderState& s = m.state;
  m.order_id = r.int_value();
  read_contract_head(r, c);
  c.trading_class = r.text();
  o.action = r.text();
  o.total_quantity = r.decimal().value_or(0);
  o.order_type = r.text();
  o.lmt_price = r.optional_double();
  o.aux_price = r.optional_double();
  o.tif = r.text();
  o.oca_group = r.text();
  o.account = r.text();
  o.open_close = r.text();
  o.origin = r.int_value();
  o.order_ref = r.text();
  o.client_id = r.int_value();
  o.perm_id = r.long_value();
  o.outside_rth = r.bool_value();
  o.hidden = r.bool_value();
  r.skip(1);  // 28 discretionaryAmt
  r.skip(1);  // 29 goodAfterTime
  r.skip(1);  // 30 sharesAllocation
  r.skip(5);  // 31-35 faGroup, faMethod, faPercentage, modelCode, goodTillDate
  r.skip(1);  // 36 rule80A
  r.optional_double();  // 37 percentOffset
  r.skip(1);            // 38 settlingFirm
  r.int_value();        // 39 shortSaleSlot
  r.skip(1);            // 40 designatedLocation
  r.int_value();        // 41 exemptCode
  r.int_value();        // 42 auctionStrategy
  for (int i = 0; i < 5; ++i) r.optional_double();  // 43-47
  r.optional_int();     // 48 displaySize
  r.bool_value();       // 49 blockOrder
  r.bool_value();       // 50 sweepToFill
  r.bool_value();       // 51 allOrNone
  r.optional_int();     // 52 minQty
  r.int_value();        // 53 ocaType
  r.skip(2);            // 54-55 eTradeOnly, firmQuoteOnly
  r.skip(1);            // 56 nbboPriceCap
  o.parent_id = r.int_value();  // 57
  r.int_value();                // 58 triggerMethod
  r.optional_double();          // 59 volatility
  r.optional_int();             // 60 volatilityType
  const auto delta_neutral_type = r.view();  // 61
  r.optional_double();                       // 62 deltaNeutralAuxPrice
  if (!delta_neutral_type.empty()) r.skip(8);  // G1
  r.bool_value();        // 63 continuousUpdate
  r.optional_int();      // 64 referencePriceType
  r.optional_double();   // 65 trailStopPrice
  r.optional_double();   // 66 trailingPercent
  r.optional_double();   // 67 basisPoints
  r.optional_int();      // 68 basisPointsType
  r.skip(1);             // 69 comboLegsDescrip
  const int combo_legs = r.int_value();  // 70
  if (combo_legs < 0 || static_cast<std::size_t>(combo_legs) * 8 > r.remaining()) {
    r.fail("openOrder: combo leg count " + std::to_string(combo_legs) + " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(combo_legs) * 8);  // G2
  const int order_combo_legs = r.int_value();         // 71
  if (order_combo_legs < 0 || static_cast<std::size_t>(order_combo_legs) > r.remaining()) {
    r.fail("openOrder: order combo leg count " + std::to_string(order_combo_legs) + " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(order_combo_legs));  // G3
  const int routing_params = r.int_value();             // 72
  if (routing_params < 0 || static_cast<std::size_t>(routing_params) * 2 > r.remaining()) {
    r.fail("openOrder: smart routing parameter count " + std::to_string(routing_params) +
           " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(routing_params) * 2);  // G4
  r.optional_int();                                        // 73 scaleInitLevelSize
  r.optional_int();                                        // 74 scaleSubsLevelSize
  const auto scale_increment = r.optional_double();        // 75
  if (scale_increment && *scale_increment > 0) r.skip(7);  // G5
  const auto hedge_type = r.view();                        // 76
  if (!hedge_type.empty()) r.skip(1);                      // G6 hedgeParam
  r.bool_value();  // 77 optOutSmartRouting
  r.skip(2);       // 78-79 clearingAccount, clearingIntent
  r.bool_value();  // 80 notHeld
  if (r.bool_value()) r.skip(3);  // 81 deltaNeutralContract, G7
  const auto algo_strategy = r.view();  // 82
  if (!algo_strategy.empty()) {
    const int params = r.int_value();  // G8
    if (params < 0 || static_cast<std::size_t>(params) * 2 > r.remaining()) {
      r.fail("openOrder: algo parameter count " + std::to_string(params) + " does not fit the message");
      return m;
    }
    r.skip(static_cast<std::size_t>(params) * 2);
  }
  r.bool_value();  // 83 solicited
  r.bool_value();  // 84 whatIf
  s.status = r.text();  // 85
  s.init_margin_before = r.text();
  s.maint_margin_before = r.text();
  s.equity_with_loan_before = r.text();
  s.init_margin_change = r.text();
  s.maint_margin_change = r.text();
  s.equity_with_loan_change = r.text();
  s.init_margin_after = r.text();
  s.maint_margin_after = r.text();
  s.equity_with_loan_after = r.text();
  s.commission = r.optional_double();
  s.min_commission = r.optional_double();
  s.max_commission = r.optional_double();
  s.commission_currency = r.text();
  s.warning_text = r.text();  // 99
  r.bool_value();             // 100 randomizeSize
  r.bool_value();             // 101 randomizePrice
  if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") r.skip(5);  // G9
  const int conditions = r.int_value();  // 102
  if (conditions < 0 || static_cast<std::size_t>(conditions) > r.remaining()) {
    r.fail("openOrder: condition count " + std::to_string(conditions) + " does not fit the message");
    return m;
  }
  if (conditions > 0) {  // G10
    for (int i = 0; i < conditions && r.ok(); ++i) {
      const int type = r.int_value();
      switch (type) {
        case 1: r.skip(6); break;  // price
        case 3: r.skip(3); break;  // time
        case 4: r.skip(3); break;  // margin
        case 5: r.skip(4); break;  // execution
        case 6: r.skip(5); break;  // volume
        case 7: r.skip(5); break;  // percent change
        default:
          r.fail("openOrder: unknown order condition type " + std::to_string(type));
          return m;
      }
    }
    r.bool_value();  // conditionsIgnoreRth
    r.bool_value();  // conditionsCancelOrder
  }
  r.skip(1);                                      // 103 adjustedOrderType
  for (int i = 0; i < 6; ++i) r.optional_double();  // 104-109
  r.int_value();                                  // 110 adjustableTrailingUnit
  r.skip(3);                                      // 111-113 softDollarTier
  r.optional_double();                            // 114 cashQty
  r.bool_value();                                 // 115 dontUseAutoPriceForHedge
  r.bool_value();                                 // 116 isOmsContainer
  r.bool_value();                                 // 117 discretionaryUpToLimitPrice
  r.bool_value();                                 // 118 usePriceMgmtAlgo
  r.optional_int();                               // 119 duration
  r.optional_int();                               // 120 postToAts
  r.bool_value();                                 // 121 autoCancelParent
  r.optional_int();                               // 122 minTradeQty
  r.optional_int();                               // 123 minCompeteSize
  r.optional_double();                            // 124 competeAgainstBestOffset
  r.optional_double();                            // 125 midOffsetAtWhole
  r.optional_double();                            // 126 midOffsetAtHalf
  r.skip(1);                                      // 127 customerAccount
  r.bool_value();                                 // 128 professionalCustomer
  r.skip(1);                                      // 129 bondAccruedInterest
  r.bool_value();                                 // 130 includeOvernight
  r.skip(1);                                      // 131 extOperator
  r.optional_int();                               // 132 manualOrderIndicator
  return m;
}

OrderStatus read_order_status(FieldReader& r) {
  OrderStatus m;
  m.order_id = r.int_value();
  m.status = r.text();
  m.filled = r.decimal().value_or(0);
  m.remaining = r.decimal().value_or(0);
  m.avg_fill_price = r.double_value();
  m.perm_id = r.long_value();
  m.parent_id = r.int_value();
  m.last_fill_price = r.double_value();
  m.client_id = r.int_value();
  m.why_held = r.text();
  m.mkt_cap_price = r.double_value();
  return m;
}

Execution read_execution(FieldReader& r) {
  Execution m;
  m.req_id = r.int_value();
  m.order_id = r.int_value();
  Contract& c = m.contract;
  read_contract_head(r, c);
  c.trading_class = r.text();
  m.exec_id = r.text();
  m.time = r.text();
  m.account = r.text();
  m.exchange = r.text();
  m.side = r.text();
  m.shares = r.decimal().value_or(0);
  m.price = r.double_value();
  m.perm_id = r.long_value();
  m.client_id = r.int_value();
  m.liquidation = r.int_value();
  m.cum_qty = r.decimal().value_or(0);
  m.avg_price = r.double_value();
  m.order_ref = r.text();
  m.ev_rule = r.text();
  m.ev_multiplier = r.double_value();
  m.model_code = r.text();
  m.last_liquidity = r.int_value();
  m.pending_price_revision = r.bool_value();
  return m;
}

Position read_position(FieldReader& r) {
  Position m;
  const int version = r.int_value();
  m.account = r.text();
  Contract& c = m.contract;
  read_contract_head(r, c);
  if (version >= 2) c.trading_class = r.text();
  m.position = r.decimal().value_or(0);
  if (version >= 3) m.avg_cost = r.double_value();
  return m;
}

ContractData read_contract_data(FieldReader& r) {
  ContractData m;
  m.req_id = r.int_value();
  ContractDetails& d = m.details;
  Contract& c = d.contract;
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  d.last_trade_date = r.text();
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
  const int sec_ids = r.int_value();
  if (sec_ids < 0 || static_cast<std::size_t>(sec_ids) * 2 > r.remaining()) {
    r.fail("contractData: security id count " + std::to_string(sec_ids) + " does not fit the message");
    return m;
  }
  for (int i = 0; i < sec_ids; ++i) {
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
  if (c.sec_type == "FUND") r.skip(17);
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
  const int count = r.int_value();
  // Each description takes at least eight fields: a count that cannot fit
  // is a broken message, not a reason to reserve memory.
  if (count < 0 || static_cast<std::size_t>(count) * 8 > r.remaining()) {
    r.fail("symbolSamples: count " + std::to_string(count) + " does not fit the message");
    return m;
  }
  for (int i = 0; i < count && r.ok(); ++i) {
    ContractDescription d;
    d.contract.con_id = r.int_value();
    d.contract.symbol = r.text();
    d.contract.sec_type = r.text();
    d.contract.primary_exchange = r.text();
    d.contract.currency = r.text();
    const int derivatives = r.int_value();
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

ManagedAccounts read_managed_accounts(FieldReader& r) {
  ManagedAccounts m;
  r.skip(1);  // version
  const auto list = r.text();
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) m.accounts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return m;
}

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

Result<Decoded> decode_answer(std::string_view payload) {
  FieldReader r(payload);
  const auto id_text = r.view();
  if (!r.ok()) return fail(*r.error());
  int id = 0;
  {
    auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    if (id_text.empty() || ec != std::errc() || end != id_text.data() + id_text.size()) {
      return fail(Error::make(Error::Kind::Protocol,
                              "a message from TWS does not start with a message id (\"" +
                                  std::string(id_text.substr(0, 20)) + "\")"));
    }
  }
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
      if (!detail::read_market_data(id, r, d.answer)) return d;  // Skipped: not ours to read
      break;
  }
  if (!r.ok()) {
    Error error = *r.error();
    error.message = std::string(message_name(id)) + " (id " + std::to_string(id) + "): " + error.message;
    return fail(std::move(error));
  }
  d.extra_fields = r.remaining();
  return d;
}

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
