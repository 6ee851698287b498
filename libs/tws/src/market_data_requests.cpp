// The market data requests at server version 193, field for field.

#include <tws/requests.hpp>
#include <tws/wire.hpp>

#include "contract_fields.hpp"

namespace tws::request {

Result<std::string> req_mkt_data(int ticker_id, const Contract& c) {
  FieldWriter w;
  // reqMktData leaves the contract id empty when it is not known.
  w.integer(req_mkt_data_id).integer(11).integer(ticker_id)
      .optional_integer(c.con_id != 0 ? std::optional(c.con_id) : std::nullopt);
  write_contract_fields(w, c)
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
