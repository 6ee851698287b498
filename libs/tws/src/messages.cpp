// Helpers on the message records.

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

bool is_informational_code(int code) {
  if (code >= 2100 && code <= 2199) return true;  // data farms and other TWS warnings
  switch (code) {
    case 1100:  // TWS lost its link to IB; the socket stays
    case 1101:  // restored, data lost
    case 1102:  // restored, data kept
    case 202:   // an order's cancel confirmed
    case 399:   // order message; the order is still working
    case 404:   // shares not available for short sale; the order is held
    case 165:   // historical market data service message
    case 10167: // delayed market data shown
      return true;
    default:
      return false;
  }
}

bool is_fatal_code(int code) { return code == 326 || code == 1300; }

}  // namespace tws
