#pragma once
// Push-channel frames as a DXtrade server writes them: Atmosphere parts with
// length prefixes ("{length}|{part}|") carrying JSON envelopes
// {"accountId":...,"body":...,"type":...}.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::sim::dxtrade_frames {

using nlohmann::json;

// "{length}|{part}|" for each part, concatenated.
std::string frame(const std::vector<std::string>& parts);
// One envelope as JSON text.
std::string envelope(const std::string& type, const json& account_id, const json& body);
// The first message of a channel: the tracking id and the padding the
// platform sends with it.
std::string tracking(const std::string& tracking_id);

// One message per frame, each with its length prefix.
std::string accounts(const json& current, const std::vector<json>& available);
std::string metrics(const std::string& account_id, double equity);
std::string positions(const std::string& account_id, const json& positions);
std::string orders(const std::string& account_id, const json& orders);
// ACCOUNT_METRICS with a whole AccountMetrics object.
std::string all_metrics(const std::string& account_id, const json& metrics);
std::string quotes(const json& quotes);
std::string trades(const json& trades);
std::string instruments(const json& instruments);
std::string account_switched(const std::string& account_id);

// A JSON account object for accounts().
json account_json(const std::string& id, std::optional<bool> paper_money);

}  // namespace vornix::sim::dxtrade_frames
