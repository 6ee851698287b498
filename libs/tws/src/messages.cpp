// Helpers on the message records.

#include <tws/codes.hpp>
#include <tws/messages.hpp>

namespace tws {

Contract stock_contract(std::string symbol) {
  Contract contract;
  contract.symbol = std::move(symbol);
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  return contract;
}

// Scans code_table from the top and takes the first row whose inclusive range holds the code, so
// row order settles overlaps; unlisted codes are Error.
CodeClass code_class(int code) {
  for (const CodeRow& row : code_table) {
    if (code >= row.first && code <= row.last) return row.code_class;
  }
  return CodeClass::Error;
}

}  // namespace tws
