/*
 * Builds the text messages of the simulated push channel. Most builders put a JSON body into an
 * envelope with a type and an account id, and frame() then writes the length in front of the text;
 * tracking() frames a bare id instead and adds padding. Nothing here keeps state, so the caller
 * decides which messages go out and in what order.
 */
#include "vornix/sim/dxtrade_frames.hpp"

namespace vornix::sim::dxtrade_frames {

// size() counts bytes, not characters: the parts "abc" and "de" give 3|abc|2|de|, and a part with
// non-ASCII text announces its UTF-8 length.
std::string frame(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += std::to_string(part.size()) + "|" + part + "|";
  return text;
}

std::string envelope(const std::string& type, const json& account_id, const json& body) {
  // Messages that belong to no single account pass nullptr, which goes out as a JSON null.
  return json{{"type", type}, {"accountId", account_id}, {"body", body}}.dump();
}

std::string tracking(const std::string& tracking_id) {
  // The platform pads its first message so that proxies flush it at once.
  return frame({tracking_id}) + std::string(16, 'X') + "|";
}

json account_json(const std::string& id, std::optional<bool> paper_money) {
  json account{{"id", id}, {"accountCode", id}, {"cashType", "MARGIN"},
               {"currency", "USD"}, {"tradeAssetTypes", {"STOCK", "OPTION"}}};
  // An unset flag leaves the key out, which a client can tell from false.
  if (paper_money) account["paperMoney"] = *paper_money;
  return account;
}

std::string accounts(const json& current, const std::vector<json>& available) {
  json body{{"availableAccounts", available}};
  if (!current.is_null()) body["currentAccount"] = current;
  return frame({envelope("ACCOUNTS", nullptr, body)});
}

std::string metrics(const std::string& account_id, double equity) {
  return frame({envelope("ACCOUNT_METRICS", account_id,
                         {{"allMetrics", {{"equity", equity}, {"openPl", 12.5}, {"dayClosedPl", -3.0}}}})});
}

std::string positions(const std::string& account_id, const json& list) {
  return frame({envelope("POSITIONS", account_id, list)});
}

std::string orders(const std::string& account_id, const json& list) {
  return frame({envelope("ORDERS", account_id, list)});
}

std::string all_metrics(const std::string& account_id, const json& metrics) {
  return frame({envelope("ACCOUNT_METRICS", account_id, {{"allMetrics", metrics}})});
}

std::string quotes(const json& list) { return frame({envelope("QUOTE", nullptr, list)}); }

std::string trades(const json& list) { return frame({envelope("TRADE", nullptr, list)}); }

std::string instruments(const json& list) { return frame({envelope("INSTRUMENTS", nullptr, list)}); }

std::string account_switched(const std::string& account_id) {
  return frame({envelope("ACCOUNT_SWITCHED", account_id, {{"accountId", account_id}})});
}

}  // namespace vornix::sim::dxtrade_frames
