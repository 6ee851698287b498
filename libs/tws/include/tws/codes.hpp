#pragma once
// What TWS's error codes mean: the one table of them. An errMsg names a
// request, an order, or with id -1 the connection itself; its code says
// whether what it names ends. A code the table does not list is an error: it
// ends the request or the order it names.

#include <string_view>

namespace tws {

enum class CodeClass {
  Error,                 // ends the request or the order it names (also every code not listed)
  Warning,               // about a request or an order; ends neither
  CancelConfirmed,       // the order's cancel took effect; its Cancelled status follows or came first
  CancelRefused,         // the cancel ends; the order stays as it was
  SessionEnded,          // TWS drops this connection
  LinkLost,              // TWS lost its connection to IB's servers; the socket stays up
  LinkRestoredDataLost,  // that connection is back, and the market data subscriptions are gone
  LinkRestored,          // that connection is back, with every subscription kept
  FarmBroken,            // a data farm (or TWS's link to a server) is down: a warning worth showing
  FarmOk,                // a data farm is up, or idle until asked: a line for the log
};

struct CodeRow {
  int first;
  int last;
  CodeClass code_class;
  std::string_view meaning;
};

// Searched from the top: the first row whose range holds the code answers,
// so single codes come before the range of warnings they fall in.
inline constexpr CodeRow code_table[] = {
    {202, 202, CodeClass::CancelConfirmed, "order cancelled"},
    {135, 135, CodeClass::CancelRefused, "cancel: can't find the order (older wording of 10147)"},
    {161, 161, CodeClass::CancelRefused, "cancel: the order is not in a cancellable state"},
    {10147, 10147, CodeClass::CancelRefused, "cancel: the order is not found"},
    {10148, 10148, CodeClass::CancelRefused, "cancel: the order can no longer be cancelled"},
    {326, 326, CodeClass::SessionEnded, "the client id is already in use"},
    {1300, 1300, CodeClass::SessionEnded, "the API port was reset"},
    {1100, 1100, CodeClass::LinkLost, "connectivity between TWS and IB's servers lost"},
    {1101, 1101, CodeClass::LinkRestoredDataLost, "connectivity restored; market data lost"},
    {1102, 1102, CodeClass::LinkRestored, "connectivity restored; data kept"},
    {2103, 2103, CodeClass::FarmBroken, "market data farm connection broken"},
    {2105, 2105, CodeClass::FarmBroken, "historical data farm connection broken"},
    {2157, 2157, CodeClass::FarmBroken, "sec-def data farm connection broken"},
    {2110, 2110, CodeClass::FarmBroken, "connectivity between TWS and a server broken; it restores itself"},
    {2104, 2104, CodeClass::FarmOk, "market data farm connection OK"},
    {2106, 2106, CodeClass::FarmOk, "historical data farm connection OK"},
    {2158, 2158, CodeClass::FarmOk, "sec-def data farm connection OK"},
    {2107, 2107, CodeClass::FarmOk, "historical data farm inactive, available on demand"},
    {2108, 2108, CodeClass::FarmOk, "market data farm inactive, available on demand"},
    {2119, 2119, CodeClass::FarmOk, "market data farm connecting"},
    {2100, 2199, CodeClass::Warning, "TWS warnings (outside hours ignored, cross side, ...)"},
    {399, 399, CodeClass::Warning, "order message; the order is still working"},
    {404, 404, CodeClass::Warning, "shares not available for short sale; the order is held"},
    {165, 165, CodeClass::Warning, "historical market data service message"},
    {10167, 10167, CodeClass::Warning, "no live market data; delayed data shown"},
};

CodeClass code_class(int code);

// An errMsg with this code ends the order it names (a reject).
inline bool ends_order(int code) { return code_class(code) == CodeClass::Error; }

// An errMsg with this code ends the request it names: an error, a refused
// cancel, the end of the session. Every other code is a notice.
inline bool ends_request(int code) {
  const CodeClass c = code_class(code);
  return c == CodeClass::Error || c == CodeClass::CancelRefused || c == CodeClass::SessionEnded;
}

}  // namespace tws
