// Outgoing messages at server version 193, field for field.

#include <tws/requests.hpp>
#include <tws/wire.hpp>

#include "contract_fields.hpp"

namespace tws::request {

// Appends the eleven fields from symbol to trading class; the caller writes the contract id first,
// because requests differ in how they send an unknown one. Fields carry no names on the wire, so
// this order is the format, and a missing strike still takes its place as an empty field.
FieldWriter& write_contract_fields(FieldWriter& w, const Contract& c) {
  return w.text(c.symbol, "symbol")
      .text(c.sec_type, "security type")
      .text(c.last_trade_date_or_contract_month, "contract month")
      .optional_number(c.strike)
      .text(c.right, "right")
      .text(c.multiplier, "multiplier")
      .text(c.exchange, "exchange")
      .text(c.primary_exchange, "primary exchange")
      .text(c.currency, "currency")
      .text(c.local_symbol, "local symbol")
      .text(c.trading_class, "trading class");
}

namespace {

// A request that cannot fail (no caller text) always encodes.
std::string encoded(const FieldWriter& writer) { return *writer.finish(); }

// The writer keeps its first text error and returns it from finish(), which also refuses an
// oversized payload; the request name is put in front here and the error kind stays the same. A
// NUL byte in the symbol of an order gives "cannot send placeOrder: the symbol holds a NUL
// byte...".
Result<std::string> named(const FieldWriter& writer, std::string_view request) {
  auto frame_bytes = writer.finish();
  if (!frame_bytes) {
    Error error = frame_bytes.error();
    error.message = "cannot send " + std::string(request) + ": " + error.message;
    return fail(std::move(error));
  }
  return frame_bytes;
}

// reqContractDetails and placeOrder send the contract id as a number, 0
// included.
FieldWriter& write_contract_head(FieldWriter& w, const Contract& c) {
  // The contract id is appended while the call's arguments are evaluated, so it lands directly
  // ahead of the symbol.
  return write_contract_fields(w.integer(c.con_id), c);
}

}  // namespace

// The capabilities text is checked as it is appended, but a bad byte surfaces only in named(), so
// the chain needs no test between fields. An empty text is valid and still counts as a field.
Result<std::string> start_api(int client_id, std::string_view optional_capabilities) {
  FieldWriter w;
  w.integer(start_api_id).integer(2).integer(client_id).text(optional_capabilities, "optional capabilities");
  return named(w, "startApi");
}

// encoded() dereferences the result unchecked, which holds because only integers are written: they
// record no error and stay far below the payload limit. Adding a text field would call for named()
// and a Result return type.
std::string req_managed_accounts() {
  FieldWriter w;
  w.integer(req_managed_accounts_id).integer(1);
  return encoded(w);
}

std::string req_ids(int num_ids) {
  FieldWriter w;
  w.integer(req_ids_id).integer(1).integer(num_ids);
  return encoded(w);
}

// If both texts are bad, the error names the group, which is appended first.
Result<std::string> req_account_summary(int req_id, std::string_view group, std::string_view tags) {
  FieldWriter w;
  w.integer(req_account_summary_id).integer(1).integer(req_id).text(group, "group").text(tags, "tag list");
  return named(w, "reqAccountSummary");
}

std::string cancel_account_summary(int req_id) {
  FieldWriter w;
  w.integer(cancel_account_summary_id).integer(1).integer(req_id);
  return encoded(w);
}

std::string req_positions() {
  FieldWriter w;
  w.integer(req_positions_id).integer(1);
  return encoded(w);
}

std::string cancel_positions() {
  FieldWriter w;
  w.integer(cancel_positions_id).integer(1);
  return encoded(w);
}

std::string req_all_open_orders() {
  FieldWriter w;
  w.integer(req_all_open_orders_id).integer(1);
  return encoded(w);
}

// The request id follows the message id directly, without the constant 1 that reqAccountSummary
// puts between them; cancel_pnl is laid out the same way.
Result<std::string> req_pnl(int req_id, std::string_view account, std::string_view model_code) {
  FieldWriter w;
  w.integer(req_pnl_id).integer(req_id).text(account, "account").text(model_code, "model code");
  return named(w, "reqPnL");
}

std::string cancel_pnl(int req_id) {
  FieldWriter w;
  w.integer(cancel_pnl_id).integer(req_id);
  return encoded(w);
}

Result<std::string> req_matching_symbols(int req_id, std::string_view pattern) {
  FieldWriter w;
  w.integer(req_matching_symbols_id).integer(req_id).text(pattern, "search pattern");
  return named(w, "reqMatchingSymbols");
}

// A contract id of 0 goes out as "0" here, whereas req_mkt_data sends an empty field for it. The
// security id fields come after includeExpired; in placeOrder they follow the contract fields
// directly.
Result<std::string> req_contract_details(int req_id, const Contract& c) {
  FieldWriter w;
  w.integer(req_contract_details_id).integer(8).integer(req_id);
  write_contract_head(w, c)
      .boolean(false)  // includeExpired
      .text(c.sec_id_type, "security id type")
      .text(c.sec_id, "security id")
      .empty();  // issuerId
  return named(w, "reqContractDetails");
}

// Refuses unsupported orders before writing, then emits one fixed sequence in which settings not
// taken from the order or contract go out as constants. A bad text byte is found while writing and
// reported at the end; either way the caller gets an error and no frame.
Result<std::string> place_order(int order_id, const Contract& c, const Order& o) {
  const auto refuse = [](std::string why) {
    return fail(Error::make(Error::Kind::InvalidRequest, "cannot send placeOrder: " + std::move(why)));
  };
  // "STP LMT" sets both flags and so needs both prices; "MKT" sets neither. The flags also choose
  // what is written below: a limit price left on an STP order goes out as an empty field.
  const bool limit = o.order_type == "LMT" || o.order_type == "STP LMT";
  const bool stop = o.order_type == "STP" || o.order_type == "STP LMT";
  if (!limit && !stop && o.order_type != "MKT")
    return refuse("only MKT, LMT, STP and STP LMT orders are supported, not \"" + o.order_type + "\"");
  // Tests presence, not value: a limit price of 0 passes and is written as "0", unlike the empty
  // field of an unset price.
  if (limit && !o.lmt_price) return refuse("a " + o.order_type + " order needs a limit price");
  if (stop && !o.aux_price) return refuse("a " + o.order_type + " order needs a stop price (auxPrice)");
  // The sequence below has no fields for combo legs.
  if (c.sec_type == "BAG") return refuse("combo (BAG) contracts are not supported");

  // The field numbers in the comments below count from 0: message id 0, order id 1, contract id 2,
  // contract fields 3-13, security id type and id 14-15, action 16. The last field is 117, so 118
  // are written whatever the order type. Adding or dropping one shifts all that follow. Unset
  // values are not interchangeable either: some fields are left empty, others carry the text of
  // unset_double or unset_int.
  FieldWriter w;
  w.integer(place_order_id).integer(order_id);
  // The contract.
  write_contract_head(w, c)
      .text(c.sec_id_type, "security id type")
      .text(c.sec_id, "security id");
  // The main order fields (16-34).
  w.text(o.action, "action")
      .number(o.total_quantity)
      .text(o.order_type, "order type")
      .optional_number(limit ? o.lmt_price : std::nullopt)
      .optional_number(stop ? o.aux_price : std::nullopt)  // the stop price
      .text(o.tif, "time in force")
      .text(o.oca_group, "OCA group")
      .text(o.account, "account")
      .text(o.open_close, "open/close")
      .integer(o.origin)
      .text(o.order_ref, "order reference")
      .boolean(o.transmit)
      .integer(o.parent_id)
      .boolean(false)  // blockOrder
      .boolean(false)  // sweepToFill
      .integer(0)      // displaySize
      .integer(0)      // triggerMethod
      .boolean(o.outside_rth)
      .boolean(o.hidden);
  // 35-65: everything at the official client's defaults.
  w.empty()          // sharesAllocation
      .number(0)     // discretionaryAmt
      .empty()       // goodAfterTime
      .empty()       // goodTillDate
      .empty()       // faGroup
      .empty()       // faMethod
      .empty()       // faPercentage
      .empty()       // modelCode
      .integer(0)    // shortSaleSlot
      .empty()       // designatedLocation
      .integer(-1)   // exemptCode
      .integer(0)    // ocaType
      .empty()       // rule80A
      .empty()       // settlingFirm
      .boolean(false)  // allOrNone
      .empty()       // minQty
      .empty()       // percentOffset
      .boolean(false)  // eTradeOnly: TWS refuses true
      .boolean(false)  // firmQuoteOnly: TWS refuses true
      .empty()       // nbboPriceCap
      .integer(0)    // auctionStrategy
      .empty()       // startingPrice
      .empty()       // stockRefPrice
      .empty()       // delta
      .empty()       // stockRangeLower
      .empty()       // stockRangeUpper
      .boolean(false)  // overridePercentageConstraints
      .empty()       // volatility
      .empty()       // volatilityType
      .empty()       // deltaNeutralOrderType
      .empty();      // deltaNeutralAuxPrice
  // 66-88.
  w.boolean(false)   // continuousUpdate
      .empty()       // referencePriceType
      .empty()       // trailStopPrice
      .empty()       // trailingPercent
      .empty()       // scaleInitLevelSize
      .empty()       // scaleSubsLevelSize
      .empty()       // scalePriceIncrement
      .empty()       // scaleTable
      .empty()       // activeStartTime
      .empty()       // activeStopTime
      .empty()       // hedgeType
      .boolean(false)  // optOutSmartRouting
      .empty()       // clearingAccount
      .empty()       // clearingIntent
      .boolean(false)  // notHeld
      .boolean(false)  // deltaNeutralContract present
      .empty()       // algoStrategy
      .empty()       // algoId
      .boolean(false)  // whatIf
      .empty()       // orderMiscOptions
      .boolean(false)  // solicited
      .boolean(false)  // randomizeSize
      .boolean(false); // randomizePrice
  // 89-117.
  w.integer(0)             // conditions count
      .empty()             // adjustedOrderType
      .number(unset_double)  // triggerPrice
      .number(unset_double)  // lmtPriceOffset
      .number(unset_double)  // adjustedStopPrice
      .number(unset_double)  // adjustedStopLimitPrice
      .number(unset_double)  // adjustedTrailingAmount
      .integer(0)          // adjustableTrailingUnit
      .empty()             // extOperator
      .empty()             // softDollarTier name
      .empty()             // softDollarTier value
      .number(unset_double)  // cashQty
      .empty()             // mifid2DecisionMaker
      .empty()             // mifid2DecisionAlgo
      .empty()             // mifid2ExecutionTrader
      .empty()             // mifid2ExecutionAlgo
      .boolean(false)      // dontUseAutoPriceForHedge
      .boolean(false)      // isOmsContainer
      .boolean(false)      // discretionaryUpToLimitPrice
      .empty()             // usePriceMgmtAlgo
      .integer(unset_int)  // duration
      .integer(unset_int)  // postToAts
      .boolean(false)      // autoCancelParent
      .empty()             // advancedErrorOverride
      .empty()             // manualOrderTime
      .empty()             // customerAccount
      .boolean(false)      // professionalCustomer
      .boolean(false)      // includeOvernight
      .integer(unset_int); // manualOrderIndicator
  return named(w, "placeOrder");
}

// An empty cancel time is accepted and sent as an empty field, which keeps the two constant fields
// after it in position.
Result<std::string> cancel_order(int order_id, std::string_view manual_order_cancel_time) {
  FieldWriter w;
  w.integer(cancel_order_id)
      .integer(order_id)
      .text(manual_order_cancel_time, "manual cancel time")
      .empty()               // extOperator
      .integer(unset_int);   // manualOrderIndicator
  return named(w, "cancelOrder");
}

}  // namespace tws::request
