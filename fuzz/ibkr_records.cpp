// TWS answers into the system's records, as the IBKR connector converts them:
// accounts, positions, open orders with their latest status, execution
// times, account summary values, P&L and contract descriptions, and the
// records into the state. The input is a run of answer payloads, one per
// line (a payload holds no line break of its own here).
#include <map>
#include <optional>
#include <variant>

#include "decimal.hpp"
#include "targets.hpp"
#include "tws/answers.hpp"
#include "vornix/core/state.hpp"
#include "vornix/ibkr/order_times.hpp"
#include "vornix/ibkr/push.hpp"
#include "vornix/ibkr/snapshots.hpp"
#include "vornix/ibkr/types.hpp"

namespace {

using namespace vornix;
namespace types = ibkr::types;

// One input's records: what TWS told so far, as the connector keeps it.
struct Session {
  core::AppState state;
  ibkr::OrderTimes times;
  std::map<int, tws::OrderStatus> statuses;
  std::map<int, tws::OpenOrder> records;
  std::optional<core::AccountMetrics> summary;

  void orders_changed(int id) {
    const auto record = records.find(id);
    if (record == records.end()) return;
    const auto status = statuses.find(id);
    core::Order order = types::order_from_ibkr(
        record->second, status == statuses.end() ? std::nullopt : std::optional(status->second));
    times.stamp(order);
    const std::string account = order.account.value_or("");
    state.apply(core::event::Orders{account, ibkr::orders_of_account({order}, account)});
  }

  void take(tws::Answer answer) {
    if (auto* accounts = std::get_if<tws::ManagedAccounts>(&answer)) {
      core::event::Accounts event;
      for (const auto& name : accounts->accounts) event.accounts.push_back(types::account_from_ibkr(name));
      if (!event.accounts.empty()) event.current = event.accounts.front();
      state.apply(std::move(event));
    } else if (auto* position = std::get_if<tws::Position>(&answer)) {
      state.apply(core::event::Positions{position->account, {types::position_from_ibkr(*position)}});
    } else if (auto* record = std::get_if<tws::OpenOrder>(&answer)) {
      const int id = record->order_id;
      times.note(*record);
      records.insert_or_assign(id, std::move(*record));
      orders_changed(id);
    } else if (auto* status = std::get_if<tws::OrderStatus>(&answer)) {
      const int id = status->order_id;
      times.note(*status);
      statuses.insert_or_assign(id, std::move(*status));
      orders_changed(id);
    } else if (auto* execution = std::get_if<tws::Execution>(&answer)) {
      times.note(*execution);
    } else if (auto* row = std::get_if<tws::AccountSummaryRow>(&answer)) {
      if (const auto value = ibkr::detail::parse_decimal(row->value)) {
        if (!summary) summary.emplace();
        if (row->tag == "NetLiquidation") summary->net_liquidation = value;
        if (row->tag == "BuyingPower") summary->stock_buying_power = value;
      }
    } else if (auto* pnl = std::get_if<tws::PnL>(&answer)) {
      state.apply(core::event::AccountMetrics{ibkr::merge_pnl(*pnl, summary), ""});
    } else if (auto* samples = std::get_if<tws::SymbolSamples>(&answer)) {
      for (const auto& match : samples->descriptions) (void)types::security_type_name(match.contract.sec_type);
    } else if (auto* data = std::get_if<tws::ContractData>(&answer)) {
      (void)types::security_type_name(data->details.contract.sec_type);
      (void)ibkr::detail::parse_decimal(data->details.contract.multiplier);
    }
  }
};

}  // namespace

extern "C" int vornix_fuzz_ibkr_records(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = vornix::fuzz::as_text(data, size);
  Session session;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    auto decoded = tws::decode_answer(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (decoded) session.take(std::move(decoded->answer));
  }
  return 0;
}
