#pragma once
// The configuration editor form: the broker choice and its connection
// settings, the DXtrade credentials, the account, the live-trading
// permission, the debug log path and automatic reconnection, as text the user edits. It is filled
// anew from the configuration each time the editor opens; the keys that
// edit it and the saving live with the editor's handler.

#include <string>

#include "vornix/core/config.hpp"

namespace vornix::tui {

struct ConfigEditor {
  // Focus numbers. Url..Password belong to DXtrade, Gateway and ClientId to
  // IBKR; only the chosen broker's fields are shown and visited.
  enum Focus : int {
    Broker = 0,
    Url = 1,
    Username = 2,
    Password = 3,
    Gateway = 4,
    ClientId = 5,
    Account = 6,
    AllowLive = 7,
    DebugLog = 8,
    AutoReconnect = 9,
  };

  std::string url;
  std::string username;
  std::string password;
  std::string gateway;
  std::string client_id;  // decimal digits
  std::string account;    // empty: none
  std::string debug_log;  // empty: none
  std::string error;      // the form's message line; empty: none
  bool ibkr = false;      // false DXtrade, true IBKR
  bool allow_live = false;
  bool auto_reconnect = true;
  int focus = Broker;

  // The form for this configuration, with the stored credentials; when the
  // credential store cannot be read both are empty and nothing is reported.
  static ConfigEditor from_config(const core::Config& config);
};

}  // namespace vornix::tui
