#pragma once
// Decoding of the order answers (openOrder, orderStatus, execDetails,
// position). Each reads its message after the message id; a short or
// malformed message leaves its error in the reader.

#include <tws/answers.hpp>
#include <tws/wire.hpp>

namespace tws::detail {

// Walks the optional groups of an openOrder so that the order state after
// them is found wherever the groups put it.
OpenOrder read_open_order(FieldReader& r);
OrderStatus read_order_status(FieldReader& r);
Execution read_execution(FieldReader& r);
Position read_position(FieldReader& r);

}  // namespace tws::detail
