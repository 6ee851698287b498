// The public face of the client: argument checks, request encoding and the
// one-shot lookups; the connection itself lives in Core.

#include <tws/client.hpp>

#include "core.hpp"
#include "socket.hpp"

#include <tws/requests.hpp>

namespace tws {

Client::Client(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

// Closing here fails every subscription still open with a Released error, though messages already
// queued in them can still be taken first. The call can block for a moment, because Core::close
// gives TWS time to read the last frames.
Client::~Client() {
  if (core_) core_->close(Error::make(Error::Kind::Released, "the TWS client was released"));
}

// The socket belongs to the Core from its construction on. A failed handshake has already closed
// the connection itself, so the error can simply be returned. The two socket timeouts are read
// before options is moved into the Core.
Result<std::shared_ptr<Client>> Client::connect(std::string_view address, int client_id, ConnectOptions options) {
  auto where = detail::parse_address(address);
  if (!where) return fail(where.error());
  auto fd = detail::tcp_connect(*where, options.connect_timeout, options.send_timeout);
  if (!fd) return fail(fd.error());
  auto core = std::make_shared<detail::Core>(*fd, client_id, std::move(options));
  if (auto ready = core->handshake(std::string(address)); !ready) return fail(ready.error());
  return std::make_shared<Client>(std::move(core));
}

int Client::server_version() const { return core_->server_version(); }
const std::string& Client::connection_time() const { return core_->connection_time(); }
int Client::client_id() const { return core_->client_id(); }
bool Client::is_connected() const { return core_->is_connected(); }
Result<int> Client::next_order_id() { return core_->next_order_id(); }
int Client::peek_next_order_id() const { return core_->peek_next_order_id(); }
void Client::raise_next_order_id(int order_id) { core_->raise_next_order_id(order_id); }

// The limit serves twice: as the request's own deadline and as the longest wait in collect(). One
// managedAccounts message is one queue item holding the whole list, hence front(). An answer that
// ends without an item becomes a Timeout, so front() is not called on an empty vector.
Result<std::vector<std::string>> Client::managed_accounts(std::chrono::milliseconds limit) {
  auto sub = core_->managed_accounts(limit);
  if (!sub) return fail(sub.error());
  auto answers = sub->collect(limit);
  if (!answers) return fail(answers.error());
  if (answers->empty()) {
    return fail(Error::make(Error::Kind::Timeout, "no managedAccounts answer from TWS"));
  }
  return std::move(answers->front());
}

Result<Subscription<AccountSummaryRow>> Client::account_summary(std::string_view group,
                                                                const std::vector<std::string>& tags,
                                                                std::chrono::milliseconds limit) {
  // {"NetLiquidation", "BuyingPower"} becomes "NetLiquidation,BuyingPower"; no tags give an empty
  // string.
  std::string joined;
  for (const auto& tag : tags) {
    if (!joined.empty()) joined += ',';
    joined += tag;
  }
  // The id is drawn before encoding because the frame contains it. If encoding then fails the id
  // is simply spent: request ids count down and are not given back.
  auto req_id = core_->next_request_id();
  if (!req_id) return fail(req_id.error());
  auto frame = request::req_account_summary(*req_id, group, joined);
  if (!frame) return fail(frame.error());
  return core_->account_summary(*frame, *req_id, limit);
}

Result<Subscription<Position>> Client::positions(std::chrono::milliseconds limit) {
  return core_->positions(limit);
}

Result<Subscription<OpenOrdersItem>> Client::all_open_orders(std::chrono::milliseconds limit) {
  return core_->all_open_orders(limit);
}

Result<Subscription<OrderUpdate>> Client::order_updates() { return core_->order_updates(); }

Result<Subscription<PnL>> Client::pnl(std::string_view account, std::string_view model_code) {
  auto req_id = core_->next_request_id();
  if (!req_id) return fail(req_id.error());
  auto frame = request::req_pnl(*req_id, account, model_code);
  if (!frame) return fail(frame.error());
  return core_->pnl(*frame, *req_id);
}

Result<Subscription<MarketDataItem>> Client::market_data(const Contract& contract, std::function<void()> on_change) {
  auto ticker_id = core_->next_request_id();
  if (!ticker_id) return fail(ticker_id.error());
  auto frame = request::req_mkt_data(*ticker_id, contract);
  if (!frame) return fail(frame.error());
  return core_->market_data(*frame, *ticker_id, std::move(on_change));
}

Result<void> Client::request_market_data_type(int type) {
  return core_->send(request::req_market_data_type(type));
}

// Waits for the outcome of the write, which send() does not. Success does not mean that TWS
// accepted the order: its verdict comes later, as order updates or as a notice carrying order_id.
Result<void> Client::place_order(int order_id, const Contract& contract, const Order& order) {
  auto frame = request::place_order(order_id, contract, order);
  if (!frame) return fail(frame.error());
  return core_->send_and_wait(std::move(*frame), detail::Lane::Trading);
}

// Answers are matched by order id and not by a request id, so several cancels of one order can
// wait side by side. The subscription ends on a final status, a confirming notice or an error for
// that order.
Result<Subscription<CancelAnswer>> Client::cancel_order(int order_id, std::chrono::milliseconds limit) {
  auto frame = request::cancel_order(order_id);
  if (!frame) return fail(frame.error());
  return core_->cancel_order(*frame, order_id, limit);
}

Result<std::vector<ContractDescription>> Client::matching_symbols(std::string_view pattern,
                                                                  std::chrono::milliseconds limit) {
  auto req_id = core_->next_request_id();
  if (!req_id) return fail(req_id.error());
  auto frame = request::req_matching_symbols(*req_id, pattern);
  if (!frame) return fail(frame.error());
  auto sub = core_->matching_symbols(*frame, *req_id, limit);
  if (!sub) return fail(sub.error());
  // If collect() gives up early, the local subscription is cancelled on the way out, so no caller
  // is left holding half an answer.
  return sub->collect(limit);
}

Result<std::vector<ContractDetails>> Client::contract_details(const Contract& contract,
                                                              std::chrono::milliseconds limit) {
  auto req_id = core_->next_request_id();
  if (!req_id) return fail(req_id.error());
  auto frame = request::req_contract_details(*req_id, contract);
  if (!frame) return fail(frame.error());
  auto sub = core_->contract_details(*frame, *req_id, limit);
  if (!sub) return fail(sub.error());
  return sub->collect(limit);
}

}  // namespace tws
