// The order answers at server version 193, field for field: openOrder,
// orderStatus, execDetails and position.

#include "order_answers.hpp"

namespace tws::detail {

namespace {

// The contract fields that openOrder, execDetails and position share, from
// conId to localSymbol, in their order on the wire.
void read_contract_head(FieldReader& r, Contract& c) {
  // The order of these reads is the wire order. The trading class is left to the callers, because
  // read_position finds it only from version 2 on.
  c.con_id = r.int_value();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  // An empty or unset strike stays without a value instead of turning into 0.
  c.strike = r.optional_double();
  c.right = r.text();
  c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
}

}  // namespace

// Walks the optional groups of an openOrder (delta-neutral, combo legs,
// scale, hedge, algo, PEG BENCH, conditions) so that the order state after
// them is found wherever the groups put it.
OpenOrder read_open_order(FieldReader& r) {
  // The record is filled as the walk goes, so an early return hands back a partly filled one; the
  // reader's error is what tells the caller not to use it.
  OpenOrder m;
  Contract& c = m.contract;
  Order& o = m.order;
  OrderState& s = m.state;
  // This is field 1 of the numbering in the comments below: the contract head takes 2 to 11, the
  // trading class 12, and hidden is 27. Fields of the groups G1 to G10 are not counted in it.
  m.order_id = r.int_value();
  read_contract_head(r, c);
  c.trading_class = r.text();
  o.action = r.text();
  // An unset quantity becomes 0, while the two prices below keep the difference between unset and
  // 0.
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
  // Typed reads whose result is dropped still check the text, so a walk that has slipped out of
  // step can show up as an error; skip takes any content.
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
  // The type is kept because its group starts only after field 62. The view stays valid across
  // further reads, since it points into the payload.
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
  // The sign is tested before the cast, which would turn a negative count into a huge one. Each
  // leg takes 8 fields, so a count of 3 needs 24 terminators still ahead. If the count itself
  // could not be read it is 0, passes, and skips nothing.
  if (combo_legs < 0 || static_cast<std::size_t>(combo_legs) * 8 > r.remaining()) {
    r.fail("openOrder: combo leg count " + std::to_string(combo_legs) + " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(combo_legs) * 8);  // G2
  const int order_combo_legs = r.int_value();         // 71
  // Here a leg is a single field, so the count is compared as it is.
  if (order_combo_legs < 0 || static_cast<std::size_t>(order_combo_legs) > r.remaining()) {
    r.fail("openOrder: order combo leg count " + std::to_string(order_combo_legs) + " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(order_combo_legs));  // G3
  const int routing_params = r.int_value();             // 72
  // Each parameter takes two fields, so a count of 4 needs 8 still ahead.
  if (routing_params < 0 || static_cast<std::size_t>(routing_params) * 2 > r.remaining()) {
    r.fail("openOrder: smart routing parameter count " + std::to_string(routing_params) +
           " does not fit the message");
    return m;
  }
  r.skip(static_cast<std::size_t>(routing_params) * 2);  // G4
  r.optional_int();                                        // 73 scaleInitLevelSize
  r.optional_int();                                        // 74 scaleSubsLevelSize
  const auto scale_increment = r.optional_double();        // 75
  // The seven fields follow only a positive increment; unset, zero and negative all mean that the
  // group is absent.
  if (scale_increment && *scale_increment > 0) r.skip(7);  // G5
  const auto hedge_type = r.view();                        // 76
  if (!hedge_type.empty()) r.skip(1);                      // G6 hedgeParam
  r.bool_value();  // 77 optOutSmartRouting
  r.skip(2);       // 78-79 clearingAccount, clearingIntent
  r.bool_value();  // 80 notHeld
  // The flag itself is read in the condition, so field 81 is consumed whether or not the group
  // follows.
  if (r.bool_value()) r.skip(3);  // 81 deltaNeutralContract, G7
  const auto algo_strategy = r.view();  // 82
  // The parameter count exists only when a strategy is named. Reading it without that test would
  // take field 83 for a count.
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
  // The margin and equity amounts stay text exactly as received, so an unset marker in them is not
  // turned into an absent value, as it is for the commissions below.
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
  // The order type read back at field 15 decides whether five extra fields stand here; both
  // spellings must be matched or the condition count would be read from the wrong place.
  if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") r.skip(5);  // G9
  const int conditions = r.int_value();  // 102
  // This is a loose bound of one field per condition, since the length depends on the type. With
  // 30 fields left, a count of 10 passes although ten price conditions need 70; the reads then
  // fail inside the loop.
  if (conditions < 0 || static_cast<std::size_t>(conditions) > r.remaining()) {
    r.fail("openOrder: condition count " + std::to_string(conditions) + " does not fit the message");
    return m;
  }
  if (conditions > 0) {  // G10
    // Testing r.ok() ends the loop at the first failed read instead of running through the rest of
    // the count.
    for (int i = 0; i < conditions && r.ok(); ++i) {
      // The skips below leave out this type field, so a price condition takes 7 fields in all. If
      // the type cannot be read it is 0 and lands in the default case, where fail keeps the
      // earlier error.
      const int type = r.int_value();
      switch (type) {
        case 1: r.skip(6); break;  // price
        case 3: r.skip(3); break;  // time
        case 4: r.skip(3); break;  // margin
        case 5: r.skip(4); break;  // execution
        case 6: r.skip(5); break;  // volume
        case 7: r.skip(5); break;  // percent change
        default:
          // The length of an unknown condition is not known, so the fields after it cannot be
          // located and the walk has to stop.
          r.fail("openOrder: unknown order condition type " + std::to_string(type));
          return m;
      }
    }
    // These two flags are on the wire only when there is at least one condition, hence their place
    // inside the branch.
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
  // Fields beyond 132 are neither read nor reported.
  return m;
}

OrderStatus read_order_status(FieldReader& r) {
  // There is no version field: the order id comes first. Unset quantities and prices both end up
  // as 0, so a caller cannot tell them from a real 0.
  OrderStatus m;
  m.order_id = r.int_value();
  m.status = r.text();
  m.filled = r.decimal().value_or(0);
  m.remaining = r.decimal().value_or(0);
  m.avg_fill_price = r.double_value();
  // Read as 64 bits, as in the other order answers; int_value would report an error for an id
  // above 2147483647.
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
  // The head fills the exchange of the contract; the execution's own exchange is a separate field
  // further down.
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
  // The version decides the length: 13 fields for version 1, 14 for version 2 and 15 from version
  // 3. An unreadable version gives 0, but the reader then holds an error and the remaining reads
  // give defaults.
  const int version = r.int_value();
  m.account = r.text();
  Contract& c = m.contract;
  read_contract_head(r, c);
  // In version 1 the quantity stands here, so an unconditional read would take it as the trading
  // class.
  if (version >= 2) c.trading_class = r.text();
  m.position = r.decimal().value_or(0);
  // Before version 3 there is no such field, and avg_cost keeps its default without an error.
  if (version >= 3) m.avg_cost = r.double_value();
  return m;
}

}  // namespace tws::detail
