#pragma once
// The contract's fields after its id, symbol to trading class, in their
// order on the wire: the part every request that names a contract shares.

#include <tws/messages.hpp>
#include <tws/wire.hpp>

namespace tws::request {

FieldWriter& write_contract_fields(FieldWriter& w, const Contract& c);

}  // namespace tws::request
