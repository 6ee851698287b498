#pragma once
// Decoding of the market data answers (tickPrice, tickSize, tickGeneric,
// tickString, tickSnapshotEnd, marketDataType, tickReqParams).

#include <tws/answers.hpp>
#include <tws/wire.hpp>

namespace tws::detail {

// Reads the answer with message id `id` into `answer` when it is a market
// data answer; false for any other id (nothing read). A short or malformed
// message leaves its error in the reader.
bool read_market_data(int id, FieldReader& r, Answer& answer);

// The name of a market data message id, "message" for any other.
const char* market_data_message_name(int id);

}  // namespace tws::detail
