// Symbol search, instrument description, account switch, quote subscription
// and order history. The last three only ask the server to push data.
#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "answers.hpp"
#include "json/json_reader.hpp"
#include "responses.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/auth.hpp"
#include "vornix/dxtrade/envelope.hpp"
#include "vornix/dxtrade/handle.hpp"

namespace vornix::dxtrade {

using detail::cut;

namespace {
using Json = nlohmann::json;

core::Error read_json_error(std::string_view what) {
  return core::Error::io(fmt::format("Failed to read JSON: {}", what));
}

// A body parsed as one JSON value.
core::Result<Json> json_answer(std::string_view body) {
  auto answer = json::read(body);
  if (!answer) return core::fail(read_json_error(answer.error().message));
  return std::move(*answer);
}

// There are three outcomes: a missing or null member gives an empty optional, a string gives its
// text, and any other type gives an error that names the member.
core::Result<std::optional<std::string>> optional_text(const Json& suggest, const char* member) {
  const auto found = suggest.find(member);
  if (found == suggest.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    return core::fail(read_json_error(fmt::format("suggests: {} is not a string", member)));
  }
  return found->get<std::string>();
}

// {"suggests":[{id, name, description, type}, ...]}; unknown members ignored.
core::Result<std::vector<core::SymbolSuggest>> suggestions_of(const Json& answer) {
  if (!answer.is_object()) return core::fail(read_json_error("expected an object with suggests"));
  std::vector<core::SymbolSuggest> suggestions;
  const auto list = answer.find("suggests");
  // A missing or null list means that nothing was found, which is not an error.
  if (list == answer.end() || list->is_null()) return suggestions;
  if (!list->is_array()) return core::fail(read_json_error("suggests is not a list"));
  for (const auto& item : *list) {
    if (!item.is_object()) return core::fail(read_json_error("a suggestion is not an object"));
    core::SymbolSuggest suggestion;
    // The id goes through value_to_string(), so unlike the three members below it cannot make the
    // whole answer fail.
    if (const auto id = item.find("id"); id != item.end() && !id->is_null()) {
      suggestion.id = types::value_to_string(*id);
    }
    // Each pair ties a JSON member to the field it fills. One member of the wrong type fails the
    // whole answer, not just this suggestion.
    for (auto [member, field] : {std::pair{"name", &suggestion.name},
                                 std::pair{"description", &suggestion.description},
                                 std::pair{"type", &suggestion.type}}) {
      auto text = optional_text(item, member);
      if (!text) return core::fail(std::move(text.error()));
      *field = std::move(*text);
    }
    suggestions.push_back(std::move(suggestion));
  }
  return suggestions;
}

// Fails only for symbols that are not valid UTF-8.
core::Result<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& error) {
    return core::fail(core::Error::json(error.what()));
  }
}
}  // namespace

core::Result<std::vector<core::SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& text) {
  // The search text is free input: encoding keeps a '&' or '#' in it from being read as part of
  // the URL's own structure.
  const std::string url = base_url() + "/api/suggest?text=" + net::percent_encode(text);
  auto ok = detail::successful(send("GET", url), url);
  if (!ok) return core::fail(std::move(ok.error()));
  return answers::decode_suggestions(ok->body);
}

core::Result<core::Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) {
  const std::string url = fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                      base_url(), net::percent_encode(symbol));
  auto ok = detail::successful(send("GET", url), url);
  if (!ok) return core::fail(std::move(ok.error()));
  return answers::decode_instrument(ok->body);
}

// The cookies change first and the account id second, each under its own lock. The id is stored
// only once the switch has succeeded, so after a failure account_id() still names the previous
// account.
core::Result<void> DxTradeHandle::switch_account(const std::string& account_id) {
  {
    // Held for the whole exchange: no other request may go out with cookies
    // that the switch is about to replace.
    std::lock_guard lock(cookies_mutex_);
    // Calls the client directly, because send() and csrf_token() would take cookies_mutex_ a
    // second time on this thread. An expired session is therefore not renewed here as it is in
    // send().
    auto switched = auth::switch_account(*client_, base_url(), csrf_token_, account_id, cookies_);
    if (!switched) return switched;
  }
  std::lock_guard lock(account_mutex_);
  account_id_ = account_id;
  return {};
}

// Returns success whatever the server answers, and leaves kept_ untouched, unlike keep_quotes().
core::Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  (void)put_quote_subscriptions(symbols);
  return {};
}

// The result reports only the second request, the one for market data; the outcome of the
// instruments request appears in the debug lines alone.
bool DxTradeHandle::put_quote_subscriptions(const std::vector<std::string>& symbols) {
  // Both subscriptions are attempted whatever happens; the prices arrive as
  // QUOTE and TRADE push messages, so a failure here is only worth a debug line.
  const auto subscribe = [this](std::string_view tag, std::string_view label,
                                const std::string& url, const Json& body) {
    // Symbols that cannot be written as JSON end this subscription before anything is sent.
    auto text = compact(body);
    if (!text) {
      core::debug_line(fmt::format("[{}] {}subscribe failed: {}", tag, label, text.error().message));
      return false;
    }
    core::debug_line(fmt::format("[{}] PUT {} body={}", tag, url, *text));
    auto answer = detail::successful(send("PUT", url, *text), url);
    if (answer) {
      core::debug_line(fmt::format("[{}] {}subscribe response: {}", tag, label, cut(answer->body, 500)));
    } else {
      core::debug_line(fmt::format("[{}] {}subscribe failed: {}", tag, label, answer.error().message));
    }
    return answer.has_value();
  };
  // The double braces make a JSON object: nlohmann reads a list whose elements are all pairs
  // starting with a string as members, not as an array.
  subscribe("instruments", "", base_url() + "/api/instruments/subscribeInstrumentSymbols",
            Json{{"instruments", symbols}});
  // symbolsToRemove is sent empty, so this call only adds symbols to what the server already
  // pushes.
  return subscribe("quotes", "marketdata ", base_url() + "/api/marketdata",
                   Json{{"symbolsToAdd", symbols}, {"symbolsToRemove", Json::array()}});
}

// Makes symbols the new kept list and subscribes only those not kept before. With kept_ = {A, B}
// and a call for {B, C}, joined is {C}; if the request succeeds kept_ becomes {B, C}, otherwise
// {B}, so that the next call tries C again.
core::Result<void> DxTradeHandle::keep_quotes(const std::vector<std::string>& symbols) {
  // Called from one thread at a time (the terminal's broker worker); the
  // lock is never held across the requests.
  std::vector<std::string> joined;
  {
    std::lock_guard lock(kept_mutex_);
    for (const std::string& symbol : symbols) {
      if (std::ranges::find(kept_, symbol) == kept_.end()) joined.push_back(symbol);
    }
  }
  // With nothing new no request is sent and the step counts as successful, so repeating the same
  // list costs no traffic.
  const bool subscribed = joined.empty() || put_quote_subscriptions(joined);
  std::lock_guard lock(kept_mutex_);
  kept_.clear();
  for (const std::string& symbol : symbols) {
    // After a failure the test must use joined, since kept_ has just been cleared. Symbols kept
    // before stay in, and new ones are left out.
    if (subscribed || std::ranges::find(joined, symbol) == joined.end()) kept_.push_back(symbol);
  }
  return {};
}

// Returns success even when the request fails; only the debug lines tell the two cases apart.
core::Result<void> DxTradeHandle::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
  const std::string url =
      fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url(), from_ms, to_ms);
  core::debug_line(fmt::format("[orders] POST {}", url));
  auto answer = detail::successful(send("POST", url, std::string()), url);
  if (answer) {
    core::debug_line("[orders] historyToOrders request accepted");
  } else {
    core::debug_line(fmt::format("[orders] historyToOrders failed: {}", answer.error().message));
  }
  return {};
}

}  // namespace vornix::dxtrade

namespace vornix::dxtrade::answers {

// Works on the body alone, without a handle or a lock. Both steps report through
// read_json_error(), so bad syntax and a wrong shape reach the caller with the same prefix.
core::Result<std::vector<core::SymbolSuggest>> decode_suggestions(std::string_view body) {
  auto answer = json_answer(body);
  if (!answer) return core::fail(std::move(answer.error()));
  return suggestions_of(*answer);
}

core::Result<core::Instrument> decode_instrument(std::string_view body) {
  auto answer = json_answer(body);
  if (!answer) return core::fail(std::move(answer.error()));
  // Valid JSON may still not describe an instrument. That error is wrapped again below so that it
  // reads like a parsing failure.
  auto instrument = core::decode<core::Instrument>(*answer);
  if (!instrument) return core::fail(read_json_error(instrument.error().message));
  return instrument;
}

}  // namespace vornix::dxtrade::answers
