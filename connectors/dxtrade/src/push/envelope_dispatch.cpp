// WsEnvelope -> DxTradeMessage: dispatch on the type, decode the body, apply
// the fill-ins. Never fails; whatever does not decode is kept as Unhandled.

#include <string>
#include <string_view>

#include "conversions.hpp"
#include "../json/text_form.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/envelope.hpp"
#include "wire_members.hpp"
#include "wire_records.hpp"

namespace vornix::dxtrade::types {

namespace {

// These four types share one body decoder and one conversion; a type not listed here or tested for
// in Dispatch::run ends up as Unhandled.
bool is_short_locate_update(std::string_view type) {
  return type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_QUOTE" ||
         type == "SHORT_LOCATE_STATUS" || type == "SHORT_LOCATE_REQUEST";
}

// The check comes first so that the body is not turned into text when diagnostics are off.
void debug_raw_body(const std::string& type, const Json& body) {
  if (core::debug_enabled()) core::debug_line("[ws] " + type + " raw body: " + text::compact_json(body));
}

// Turns one envelope into one message. It serves a single run(): the message built takes its
// strings and body out of the members by move, so a second call would find them emptied.
class Dispatch {
 public:
  // The account id arrives as a JSON value and is turned into text once here, so orders, positions
  // and metrics carry the same string.
  explicit Dispatch(WsEnvelope envelope)
      : type_(std::move(envelope.type)),
        account_id_(value_to_string(envelope.account_id)),
        body_(std::move(envelope.body)),
        duplicate_(std::move(envelope.duplicate_in_body)) {}

  DxTradeMessage run() {
    if (type_ == "ACCOUNTS") {
      return decoded(wire::decode_accounts_body(body_), [](AccountsBody b) -> DxTradeMessage {
        return message::Accounts{std::move(b)};
      });
    }
    if (type_ == "ACCOUNT_SWITCHED") return account_switched();
    if (type_ == "ACCOUNT_METRICS") {
      return decoded(wire::decode_account_metrics_body(body_), [this](AccountMetricsBody b) -> DxTradeMessage {
        // A body that decodes but carries no metrics has nothing to pass on, so it is kept whole
        // as Unhandled. That works because body_ was given to the decoder without being moved.
        if (!b.all_metrics) return unhandled();
        return message::AccountMetrics{std::move(*b.all_metrics), account_id_};
      });
    }
    if (type_ == "ORDERS") {
      // Logged before decoding, so the raw text is there even when the decoding fails.
      debug_raw_body(type_, body_);
      return decoded(wire::decode_list<core::Order>(body_, core::decode<core::Order>),
                     [this](std::vector<core::Order> orders) -> DxTradeMessage {
                       // Must run before the orders are moved into the message. An order without
                       // an account takes the envelope's, and one with quantity -5 and no side
                       // becomes "SELL".
                       for (core::Order& order : orders) convert::fill_in_order(order, account_id_);
                       return message::Orders{account_id_, std::move(orders)};
                     });
    }
    if (type_ == "POSITIONS") {
      debug_raw_body(type_, body_);
      return decoded(wire::decode_list<core::Position>(body_, core::decode<core::Position>),
                     [this](std::vector<core::Position> positions) -> DxTradeMessage {
                       return message::Positions{account_id_, std::move(positions)};
                     });
    }
    if (type_ == "QUOTE") {
      return decoded(wire::decode_list<QuoteWire>(body_, wire::decode_quote),
                     [](std::vector<QuoteWire> quotes) -> DxTradeMessage {
                       // Quotes without a symbol are dropped here, so the message may hold fewer
                       // quotes than the body, or none.
                       return message::Quotes{convert::quotes_from_wire(std::move(quotes))};
                     });
    }
    if (type_ == "TRADE") {
      return decoded(wire::decode_list<TradeWire>(body_, wire::decode_trade),
                     [](std::vector<TradeWire> trades) -> DxTradeMessage {
                       return message::Trades{convert::quotes_from_wire(std::move(trades))};
                     });
    }
    if (type_ == "SUMMARY") {
      // The records are decoded only to check the body: a good one gives an empty Summaries, a bad
      // one Unhandled.
      return decoded(wire::decode_list<SummaryWire>(body_, wire::decode_summary),
                     [](std::vector<SummaryWire>) -> DxTradeMessage { return message::Summaries{}; });
    }
    if (type_ == "SHORT_LOCATE_DESTINATIONS") {
      return decoded(wire::decode_short_locate_destinations_body(body_),
                     [](ShortLocateDestinationsBody b) -> DxTradeMessage {
                       return message::ShortLocateDestinations{std::move(b.destination_codes)};
                     });
    }
    if (is_short_locate_update(type_)) {
      debug_raw_body(type_, body_);
      return decoded(wire::decode_short_locate_update_body(body_),
                     [this](ShortLocateUpdateBody b) -> DxTradeMessage {
                       // The current time stands in when the body has no creation time. The
                       // conversion consumes b, not body_, so the Unhandled below still has the
                       // full body.
                       auto request = convert::short_locate_request(std::move(b), convert::now_iso());
                       if (!request) {
                         core::debug_line("[ws] Failed to convert " + type_ + " body to ShortLocateRequest");
                         return unhandled();
                       }
                       return message::ShortLocateUpdate{std::move(*request)};
                     });
    }
    if (type_ == "INSTRUMENTS") {
      return decoded(wire::decode_list<core::Instrument>(body_, core::decode<core::Instrument>),
                     [](std::vector<core::Instrument> instruments) -> DxTradeMessage {
                       return message::Instruments{std::move(instruments)};
                     });
    }
    return unhandled();
  }

 private:
  // A body holding a member name twice is ambiguous; it decodes into no record.
  template <typename T, typename Build>
  DxTradeMessage decoded(core::Result<T> body, Build build) {
    // The parsed tree holds only the last of two equal names, so {"bid":1,"bid":2} would decode as
    // bid 2; the name noted during parsing turns that success into an error. A body that failed to
    // decode keeps its own error.
    if (body && duplicate_) body = core::fail(core::Error::json("duplicate field `" + *duplicate_ + "`"));
    if (!body) {
      // The log line has to come before unhandled(), which moves type_ away.
      core::debug_line("[ws] Failed to parse " + type_ + " body: " + body.error().message);
      return unhandled();
    }
    return build(std::move(*body));
  }

  // A body that is no object, or whose accountId is missing or not a string, still gives
  // AccountSwitched, with an empty id.
  DxTradeMessage account_switched() {
    std::string id;
    if (body_.is_object()) {
      const auto member = body_.find("accountId");
      if (member != body_.end() && member->is_string()) id = member->get<std::string>();
    }
    core::debug_line("[ws] ACCOUNT_SWITCHED to " + id);
    return message::AccountSwitched{std::move(id)};
  }

  // Gives up type_ and body_, so it must be the last use of either.
  DxTradeMessage unhandled() { return message::Unhandled{std::move(type_), std::move(body_)}; }

  std::string type_;
  std::string account_id_;
  Json body_;
  // The first member name repeated inside the body, as noted by WsEnvelope::parse; empty when
  // there was none.
  std::optional<std::string> duplicate_;
};

}  // namespace

DxTradeMessage WsEnvelope::into_message(WsEnvelope envelope) {
  return Dispatch(std::move(envelope)).run();
}

}  // namespace vornix::dxtrade::types
