#pragma once
// Incoming messages at server version 193: decoding one frame's payload into
// its record. Unknown message ids decode to Skipped (never an error); a known
// message with too few fields or non-numeric text in a numeric field is a
// Protocol error, and the reader drops that one message; extra fields after
// the layout are counted in Decoded::extra_fields and the record is kept.

#include <tws/error.hpp>
#include <tws/market_data.hpp>
#include <tws/messages.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tws {

namespace answer {
// Incoming message ids.
inline constexpr int order_status_id = 3;
inline constexpr int err_msg_id = 4;
inline constexpr int open_order_id = 5;
inline constexpr int next_valid_id_id = 9;
inline constexpr int contract_data_id = 10;
inline constexpr int exec_details_id = 11;
inline constexpr int managed_accounts_id = 15;
inline constexpr int contract_data_end_id = 52;
inline constexpr int open_order_end_id = 53;
inline constexpr int exec_details_end_id = 55;
inline constexpr int commission_report_id = 59;
inline constexpr int position_id = 61;
inline constexpr int position_end_id = 62;
inline constexpr int account_summary_id = 63;
inline constexpr int account_summary_end_id = 64;
inline constexpr int symbol_samples_id = 79;
inline constexpr int pnl_id = 94;
// Market data.
inline constexpr int tick_price_id = 1;
inline constexpr int tick_size_id = 2;
inline constexpr int tick_generic_id = 45;
inline constexpr int tick_string_id = 46;
inline constexpr int tick_snapshot_end_id = 57;
inline constexpr int market_data_type_id = 58;
inline constexpr int tick_req_params_id = 81;
}  // namespace answer

// The first frame from TWS: two fields, no message id.
struct HandshakeReply {
  int server_version = 0;
  std::string connection_time;  // opaque text, e.g. "20250102 09:30:01 EST"
};

struct ManagedAccounts {
  std::vector<std::string> accounts;  // in TWS's order, empty items dropped
};
struct NextValidId {
  int order_id = 0;
};
struct AccountSummaryEnd {
  int req_id = 0;
};
struct PositionEnd {};
struct OpenOrderEnd {};
struct ExecDetailsEnd {
  int req_id = 0;
};
struct ContractData {
  int req_id = 0;
  ContractDetails details;
};
struct ContractDataEnd {
  int req_id = 0;
};
struct SymbolSamples {
  int req_id = 0;
  std::vector<ContractDescription> descriptions;
};
// A message id this client does not handle: skipped by id.
struct Skipped {
  int message_id = 0;
};

using Answer = std::variant<ManagedAccounts, NextValidId, Notice, AccountSummaryRow, AccountSummaryEnd,
                            Position, PositionEnd, OpenOrder, OrderStatus, OpenOrderEnd, Execution,
                            ExecDetailsEnd, CommissionReport, PnL, SymbolSamples, ContractData,
                            ContractDataEnd, TickPrice, MarketDataType, TickOther, Skipped>;

struct Decoded {
  Answer answer;
  int message_id = 0;
  std::size_t extra_fields = 0;  // fields left over after the layout (a version mismatch)
};

// One payload (without the length prefix) into its answer.
Result<Decoded> decode_answer(std::string_view payload);

// The handshake reply, or std::nullopt when the frame does not have exactly
// two fields (another frame that came first). A version that is not an
// integer is a Protocol error.
Result<std::optional<HandshakeReply>> decode_handshake_reply(std::string_view payload);

}  // namespace tws
