#pragma once
// Decoders of the push channel's wire records and bodies (object or array form).

#include "vornix/core/error.hpp"
#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types::wire {

core::Result<QuoteWire> decode_quote(const Json& value);
core::Result<TradeWire> decode_trade(const Json& value);
core::Result<SummaryWire> decode_summary(const Json& value);
core::Result<DxTradeAccount> decode_account(const Json& value);
core::Result<AccountsBody> decode_accounts_body(const Json& value);
core::Result<AccountMetricsBody> decode_account_metrics_body(const Json& value);
core::Result<ShortLocateUpdateBody> decode_short_locate_update_body(const Json& value);
core::Result<ShortLocateDestinationsBody> decode_short_locate_destinations_body(const Json& value);

}  // namespace vornix::dxtrade::types::wire
