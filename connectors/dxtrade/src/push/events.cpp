// DxTradeMessage -> BrokerEvent values, in the order they are to be applied.

#include "../json/text_form.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/envelope.hpp"
#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types {

namespace {

namespace ev = core::event;
using Events = std::vector<core::BrokerEvent>;

// One event for each quote, in the order given; no quotes give no events.
Events price_updates(std::vector<core::PriceQuote> quotes) {
  Events events;
  events.reserve(quotes.size());
  for (core::PriceQuote& quote : quotes) events.emplace_back(ev::PriceUpdate{std::move(quote)});
  return events;
}

// Built with push_back because an initializer list would copy the event instead of moving it.
Events one(core::BrokerEvent event) {
  Events events;
  events.push_back(std::move(event));
  return events;
}

// The visitor for into_broker_events. std::visit needs a call that fits each alternative of
// DxTradeMessage, so a new message kind does not compile until it is handled here. Each overload
// takes its message by value and moves the contents on into the event.
struct ToEvents {
  Events operator()(message::Accounts m) const {
    ev::Accounts event;
    event.accounts.reserve(m.body.available_accounts.size());
    for (DxTradeAccount& account : m.body.available_accounts) {
      event.accounts.push_back(DxTradeAccount::into_normalized(std::move(account)));
    }
    // The current account is optional and separate from the list: when absent, event.current is
    // left as it was constructed, and it is not looked up among the available accounts.
    if (m.body.current_account) {
      event.current = DxTradeAccount::into_normalized(std::move(*m.body.current_account));
    }
    return one(std::move(event));
  }
  Events operator()(message::AccountSwitched m) const {
    return one(ev::AccountSwitched{std::move(m.account_id)});
  }
  Events operator()(message::AccountMetrics m) const {
    return one(ev::AccountMetrics{std::move(m.metrics), std::move(m.account_id)});
  }
  // An empty order list still gives one event, unlike an empty quote list, which gives none.
  Events operator()(message::Orders m) const {
    return one(ev::Orders{std::move(m.account_id), std::move(m.orders)});
  }
  Events operator()(message::Positions m) const {
    return one(ev::Positions{std::move(m.account_id), std::move(m.positions)});
  }
  Events operator()(message::Instruments m) const {
    return one(ev::Instruments{std::move(m.instruments)});
  }
  Events operator()(message::Quotes m) const { return price_updates(std::move(m.quotes)); }
  Events operator()(message::Trades m) const { return price_updates(std::move(m.quotes)); }
  // Dispatch builds Summaries without quotes, so a SUMMARY message leads to no price updates.
  Events operator()(message::Summaries m) const { return price_updates(std::move(m.quotes)); }
  Events operator()(message::ShortLocateDestinations m) const {
    return one(ev::ShortLocateDestinations{std::move(m.destinations)});
  }
  Events operator()(message::ShortLocateUpdate m) const {
    return one(ev::ShortLocateUpdate{std::move(m.request)});
  }
  Events operator()(message::Unhandled m) const {
    // Guards the cost of writing out the whole body, of which at most the first 200 characters are
    // logged.
    if (core::debug_enabled()) {
      const std::string body = text::compact_json(m.body);
      core::debug_line("[ws] Unhandled message type=" + m.type +
                       " body=" + std::string(text::first_chars(body, 200)));
    }
    // No event: an unhandled message leaves its trace in the diagnostics only.
    return {};
  }
};

}  // namespace

// The message is passed on as an rvalue so that the overloads receive their parameters by move,
// not by copy.
std::vector<core::BrokerEvent> into_broker_events(DxTradeMessage message) {
  return std::visit(ToEvents{}, std::move(message));
}

// Consumes the account: the strings and lists are moved out, while the id, a JSON value on the
// wire, is turned into text.
core::Account DxTradeAccount::into_normalized(DxTradeAccount account) {
  core::Account out;
  out.id = value_to_string(account.id);
  out.account_code = std::move(account.account_code);
  out.cash_type = std::move(account.cash_type);
  out.trade_asset_types = std::move(account.trade_asset_types);
  out.currency = std::move(account.currency);
  out.paper_money = account.paper_money;
  return out;
}

}  // namespace vornix::dxtrade::types
