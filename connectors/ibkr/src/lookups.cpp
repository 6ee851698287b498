/*
 * Answers two questions about instruments, a search by text and the details of one stock symbol,
 * by asking TWS within request_limit and copying the reply into core types. Fields that TWS leaves
 * empty or zero stay unset instead of being passed on as values.
 */
#include <algorithm>
#include <string>

#include "decimal.hpp"
#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr {

namespace {

// TWS's trading hours are sessions separated by ";"; the screen shows them
// separated by "; ". Empty pieces (a trailing ";") are left out.
std::optional<std::string> join_trading_hours(const std::string& hours) {
  std::string joined;
  std::size_t start = 0;
  // With "A;B;" the pieces are "A", "B" and an empty one at start 4, which is skipped, giving "A;
  // B". The min turns find's npos into the text's end, so the last piece needs no ";" and start
  // then passes the size, which ends the loop.
  while (start <= hours.size()) {
    const std::size_t stop = std::min(hours.find(';', start), hours.size());
    if (stop > start) {
      if (!joined.empty()) joined += "; ";
      joined.append(hours, start, stop - start);
    }
    start = stop + 1;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace

// No match is a success with an empty list, unlike get_instrument_info, where an empty reply is an
// error.
core::Result<std::vector<core::SymbolSuggest>> IbkrHandle::search_symbol(const std::string& text) {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  auto matches = (*client)->matching_symbols(text, timings_.request_limit);
  if (!matches) return core::fail(core::Error::config("Symbol search failed: " + matches.error().message));
  std::vector<core::SymbolSuggest> suggestions;
  suggestions.reserve(matches->size());
  for (const auto& match : *matches) {
    core::SymbolSuggest suggestion;
    suggestion.id = std::to_string(match.contract.con_id);
    suggestion.name = match.contract.symbol;
    if (!match.description.empty()) suggestion.description = match.description;
    suggestion.type = types::security_type_name(match.contract.sec_type);
    suggestions.push_back(std::move(suggestion));
  }
  return suggestions;
}

core::Result<core::Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  auto details = (*client)->contract_details(tws::stock_contract(symbol), timings_.request_limit);
  if (!details) return core::fail(core::Error::config("Contract details failed: " + details.error().message));
  if (details->empty()) return core::fail(core::Error::config("No contract found for " + symbol));

  // TWS may return several contracts for a symbol; the first one is taken and the others are
  // ignored.
  const tws::ContractDetails& first = details->front();
  const tws::Contract& contract = first.contract;
  core::Instrument instrument;
  instrument.id = std::to_string(contract.con_id);
  instrument.symbol = contract.symbol;
  // TWS's contract details carry no description of their own; the long name
  // (the company name) stands in for it.
  instrument.description = first.long_name;
  instrument.type = types::security_type_name(contract.sec_type);
  instrument.currency = contract.currency;
  // A tick of 0 leaves the increment unset, so no reader takes 0 for a real price step.
  if (first.min_tick > 0) instrument.price_increment = first.min_tick;
  // The multiplier arrives as text: "100" gives 100, while an empty or malformed one gives no
  // value.
  instrument.multiplier = detail::parse_decimal(contract.multiplier);
  instrument.trading_hours = join_trading_hours(first.trading_hours);
  return instrument;
}

}  // namespace vornix::ibkr
