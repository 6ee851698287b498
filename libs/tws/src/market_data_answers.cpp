// The market data answers at server version 193, field for field.

#include "market_data_answers.hpp"

namespace tws::detail {

namespace {

TickPrice read_tick_price(FieldReader& r) {
  TickPrice m;
  const int version = r.int_value();
  m.ticker_id = r.int_value();
  m.tick_type = r.int_value();
  const double price = r.double_value();
  // -1 is TWS's "no price now" (no bid outside trading hours, for one).
  if (price != -1.0) m.price = price;
  if (version >= 2) m.size = r.decimal();
  if (version >= 3) m.attr_mask = r.int_value();
  return m;
}

// Version, ticker id, then `rest` fields that a quote does not need.
TickOther read_versioned_tick(FieldReader& r, int id, std::size_t rest) {
  r.skip(1);
  TickOther m{.ticker_id = r.int_value(), .message_id = id};
  r.skip(rest);
  return m;
}

}  // namespace

bool read_market_data(int id, FieldReader& r, Answer& answer) {
  switch (id) {
    case answer::tick_price_id: answer = read_tick_price(r); return true;
    case answer::tick_size_id:
      r.skip(1);
      answer = TickOther{.ticker_id = r.int_value(), .message_id = id};
      r.int_value();  // tick type
      r.decimal();    // size
      return true;
    case answer::tick_generic_id:
    case answer::tick_string_id: answer = read_versioned_tick(r, id, 2); return true;  // tick type, value
    case answer::tick_snapshot_end_id: answer = read_versioned_tick(r, id, 0); return true;
    case answer::market_data_type_id: {
      r.skip(1);
      MarketDataType m;
      m.ticker_id = r.int_value();
      m.type = r.int_value();
      answer = m;
      return true;
    }
    case answer::tick_req_params_id: {
      // No version field: ticker id, minimum tick, BBO exchange, snapshot permissions.
      TickOther m{.ticker_id = r.int_value(), .message_id = id};
      r.double_value();
      r.skip(1);
      r.int_value();
      answer = m;
      return true;
    }
    default: return false;
  }
}

const char* market_data_message_name(int id) {
  switch (id) {
    case answer::tick_price_id: return "tickPrice";
    case answer::tick_size_id: return "tickSize";
    case answer::tick_generic_id: return "tickGeneric";
    case answer::tick_string_id: return "tickString";
    case answer::tick_snapshot_end_id: return "tickSnapshotEnd";
    case answer::market_data_type_id: return "marketDataType";
    case answer::tick_req_params_id: return "tickReqParams";
    default: return "message";
  }
}

}  // namespace tws::detail
