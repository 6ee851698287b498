// The market data requests at server version 193, field for field.

#include <tws/requests.hpp>
#include <tws/wire.hpp>

namespace tws::request {

Result<std::string> req_mkt_data(int ticker_id, const Contract& c) {
  FieldWriter w;
  w.integer(req_mkt_data_id).integer(11).integer(ticker_id)
      .optional_integer(c.con_id != 0 ? std::optional(c.con_id) : std::nullopt)
      .text(c.symbol, "symbol")
      .text(c.sec_type, "security type")
      .text(c.last_trade_date_or_contract_month, "contract month")
      .optional_number(c.strike)
      .text(c.right, "right")
      .text(c.multiplier, "multiplier")
      .text(c.exchange, "exchange")
      .text(c.primary_exchange, "primary exchange")
      .text(c.currency, "currency")
      .text(c.local_symbol, "local symbol")
      .text(c.trading_class, "trading class")
      .boolean(false)  // no delta-neutral contract
      .empty()         // generic tick list: the default ticks
      .boolean(false)  // streaming, not a snapshot
      .boolean(false)  // no regulatory snapshot
      .empty();        // market data options
  auto frame_bytes = w.finish();
  if (!frame_bytes) {
    Error error = frame_bytes.error();
    error.message = "cannot send reqMktData: " + error.message;
    return fail(std::move(error));
  }
  return frame_bytes;
}

std::string cancel_mkt_data(int ticker_id) {
  FieldWriter w;
  w.integer(cancel_mkt_data_id).integer(1).integer(ticker_id);
  return *w.finish();
}

std::string req_market_data_type(int type) {
  FieldWriter w;
  w.integer(req_market_data_type_id).integer(1).integer(type);
  return *w.finish();
}

}  // namespace tws::request
