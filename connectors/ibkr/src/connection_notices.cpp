/*
 * Sorts a TWS notice by its code class into events for the screen: link changes go through the
 * handle's server_link, a broken farm becomes a visible status text, and everything else is sent
 * as log-only. The result tells the caller whether the event channel still takes events;
 * stream_order_updates ends its loop on false.
 */
#include <string>

#include <tws/codes.hpp>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/push.hpp"

namespace vornix::ibkr {

bool report_connection_notice(const tws::Notice& notice, IbkrHandle& handle, core::EventSender& sender) {
  const std::string said = "TWS " + std::to_string(notice.code) + ": " + notice.message;
  core::diagnostic_line("[ibkr] " + said);
  bool sent = true;
  // Once one send has failed, the short circuit skips the rest, so a later success cannot hide the
  // failure.
  const auto send = [&](core::BrokerEvent event) { sent = sent && sender.send(std::move(event)); };
  switch (tws::code_class(notice.code)) {
    case tws::CodeClass::LinkLost:
      handle.server_link().note(false, [&] {
        send(core::event::BrokerLink{.up = false});
        send(core::event::StatusText{"TWS has lost its connection to its servers (1100) — trading waits"});
      });
      break;
    case tws::CodeClass::LinkRestored:
      handle.server_link().note(false, [&] {
        send(core::event::BrokerLink{.up = true});
        send(core::event::StatusText{"TWS is connected to its servers again (1102)"});
      });
      break;
    case tws::CodeClass::LinkRestoredDataLost:
      // Only this case passes true: the link is back but its data is lost, so the text speaks of
      // asking again.
      handle.server_link().note(true, [&] {
        send(core::event::StatusText{
            "TWS is connected to its servers again (1101) — asking again for quotes, P&L, positions and orders"});
      });
      break;
    case tws::CodeClass::FarmBroken:
      send(core::event::StatusText{said});
      break;
    default:
      send(core::event::StatusText{.text = said, .log_only = true});
      break;
  }
  return sent;
}

}  // namespace vornix::ibkr
