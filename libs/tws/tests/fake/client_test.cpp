// The client against the in-tree fake TWS on 127.0.0.1: handshake and
// refusals, every operation with its exact request fields, the order-update
// stream, connection loss, release and bad input.

#include <tws/client.hpp>
#include <tws/wire.hpp>

#include "vornix/testing/fake_tws.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using tws::Client;
using tws::ConnectOptions;
using tws::Error;
using vornix::testing::FakeTws;
using vornix::testing::FakeTwsOptions;
using vornix::testing::TwsBehaviour;
using vornix::testing::TwsCancelAnswer;
using vornix::testing::TwsFields;
namespace frames = vornix::testing::tws_frames;
namespace rid = vornix::testing::tws_request_id;

namespace {

// The handshake test expects the literal "7" in the start request, so a new value here needs the
// same change there. Other tests pass the constant to the fake, to mark the id as taken or to make
// an open order belong to this client.
constexpr int client_id = 7;

// A log sink the reader thread writes into while the test reads it.
struct Log {
  // Guards lines, which the client's reader thread appends to while the test thread searches them.
  // Both the sink and has() take it.
  std::mutex mutex;
  std::vector<std::string> lines;
  // The returned function keeps a pointer to this Log, so the Log must outlive every client that
  // writes to it. The test that uses it declares the Log before the fake and the client, and
  // locals are destroyed in reverse order.
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  // Looks for the part inside each line separately, so a text split over two log lines is not
  // found. It does not wait: call it once something else has shown that the line was written.
  bool has(std::string_view part) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void. On
// failure it reports the client's message and returns null, so each caller follows it with
// ASSERT_TRUE(client) before touching the pointer.
std::shared_ptr<Client> connect_to(const FakeTws& fake, ConnectOptions options = {}) {
  auto client = Client::connect(fake.address(), client_id, std::move(options));
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message);
  return client ? *client : nullptr;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Gives null when the variant holds another type, which lets a test check the kind and read the
// fields from one call. The pointer refers into the variant passed in, so that variant has to stay
// alive while the pointer is used.
template <typename T, typename V>
const T* as(const V& variant) {
  return std::get_if<T>(&variant);
}

// An empty limit leaves the order without a limit price, as for "MKT". The time in force is fixed
// to "DAY"; a test that needs another one fills in tws::Order itself.
tws::Order order_of(std::string action, double quantity, std::string type, std::optional<double> limit,
                    std::string account = "DU1234567") {
  tws::Order o;
  o.action = std::move(action);
  o.total_quantity = quantity;
  o.order_type = std::move(type);
  o.lmt_price = limit;
  o.tif = "DAY";
  o.account = std::move(account);
  return o;
}

// The data-farm notices the fake sends after the ready messages: they may
// reach a stream or an answer opened right after connect.
template <typename V>
bool is_farm_notice(const V& item) {
  // Matches three codes only, and only with id -1. Another farm code such as 2107 is deliberately
  // not matched: the test of all open orders pushes that one and expects to receive it.
  const auto* n = std::get_if<tws::Notice>(&item);
  return n && n->id == -1 && (n->code == 2104 || n->code == 2106 || n->code == 2158);
}

// Works on its own copy and keeps the order of what remains, so tests can still check items by
// index. Without it the number of items would depend on whether the notices arrived before or
// after the stream was opened.
template <typename V>
std::vector<V> without_farm_notices(std::vector<V> items) {
  std::erase_if(items, [](const V& item) { return is_farm_notice(item); });
  return items;
}

// A loopback port that nobody listens on.
std::uint16_t closed_port() {
  // The port in addr stays zero, so bind lets the kernel choose a free one and getsockname reads
  // back which. The socket never listens and is closed before returning, so a connect to that port
  // is refused at once instead of waiting for a timeout.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The kernel fills in the port in network byte order, and the caller needs the host's order to
  // print it in an address.
  return ntohs(addr.sin_port);
}

}  // namespace

TEST(TwsClient, ReadyOnceNextValidIdAndManagedAccountsArrivedInEitherOrder) {
  // Readiness needs both messages, so each order is run against a new fake. A client that took
  // either message alone as the signal could come back from connect too early in one of the two
  // rounds.
  for (bool accounts_first : {false, true}) {
    SCOPED_TRACE(accounts_first ? "managedAccounts first" : "nextValidId first");
    FakeTwsOptions options;
    options.accounts_before_next_id = accounts_first;
    // A notice with id -1 arriving this early must be neither taken for an answer nor treated as a
    // refusal. The checks below are the same as they would be without it.
    options.frames_before_reply = {frames::error(-1, 2104, "an early notice")};
    FakeTws fake(options);
    auto client = connect_to(fake);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->is_connected());
    EXPECT_EQ(client->server_version(), 193);
    EXPECT_EQ(client->connection_time(), "20250102 09:30:01 EST");
    EXPECT_EQ(client->client_id(), client_id);
    EXPECT_EQ(fake.handshakes(), std::vector<std::string>{"v100..193"});
    const auto start = fake.wait_for_request(rid::start_api);
    ASSERT_TRUE(start);
    // The first field of a request is its message id, so field(n) in these tests counts from the
    // id as field 0. The client id goes out as text in field 2.
    EXPECT_EQ(start->fields, (TwsFields{"71", "2", "7", ""}));
    // Each call hands out an id and moves on, so the first gives the fake's starting value 1001
    // and the second 1002. Calling it just to look would use up an id.
    EXPECT_EQ(client->next_order_id(), 1001);
    EXPECT_EQ(client->next_order_id(), 1002);
    EXPECT_TRUE(fake.protocol_errors().empty());
  }
}

TEST(TwsClient, RefusalsSayWhatHappenedInTheWordsTheConnectorLooksFor) {
  struct Case {
    const char* name;
    // Changes the default options for one case. Every case starts from fresh FakeTwsOptions, so
    // nothing carries over to the next.
    std::function<void(FakeTwsOptions&)> setup;
    Error::Kind kind;
    // Every one of these must occur somewhere in the error message. Callers match on the text, so
    // rewording a message in the client can break them even when the error kind stays the same.
    std::vector<std::string> words;
  };
  // Versions are refused on two grounds. 200 and 99 lie outside the offered range 100..193 and are
  // reported as unsupported, while 187 lies inside it and is still refused as too old. The last
  // two cases separate silence before the handshake from silence after it, since each has its own
  // time limit and its own message.
  const std::vector<Case> cases = {
      {"client id in use (326)", [](FakeTwsOptions& o) { o.client_ids_in_use = {client_id}; },
       Error::Kind::Refused, {"326", "already in use", "connection reset"}},
      {"closed without a reply", [](FakeTwsOptions& o) { o.behaviour = TwsBehaviour::CloseAtAccept; },
       Error::Kind::Refused, {"connection reset"}},
      {"closed in the middle of the reply", [](FakeTwsOptions& o) { o.behaviour = TwsBehaviour::CloseMidReply; },
       Error::Kind::Refused, {"connection reset", "fill whole buffer"}},
      {"closed in the middle of nextValidId", [](FakeTwsOptions& o) { o.behaviour = TwsBehaviour::CloseMidMessage; },
       Error::Kind::Refused, {"connection reset", "fill whole buffer"}},
      {"version above the range", [](FakeTwsOptions& o) { o.server_version = 200; }, Error::Kind::Refused,
       {"unsupported API version 200", "100..193"}},
      {"version below the range", [](FakeTwsOptions& o) { o.server_version = 99; }, Error::Kind::Refused,
       {"unsupported API version 99"}},
      {"an older server", [](FakeTwsOptions& o) { o.server_version = 187; }, Error::Kind::Refused,
       {"too old", "187"}},
      {"silent at accept", [](FakeTwsOptions& o) { o.behaviour = TwsBehaviour::SilentAtAccept; },
       Error::Kind::Timeout, {"no answer from TWS", "Trusted IPs"}},
      {"silent after the handshake", [](FakeTwsOptions& o) { o.behaviour = TwsBehaviour::SilentAfterHandshake; },
       Error::Kind::Timeout, {"nextValidId"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeTwsOptions options;
    tc.setup(options);
    FakeTws fake(options);
    ConnectOptions quick;
    // Both limits are shortened because each silent case has to run one of them out. 300 ms keeps
    // the table quick and still leaves a loopback exchange enough time to finish in the other
    // cases.
    quick.handshake_timeout = 300ms;
    quick.ready_timeout = 300ms;
    auto client = Client::connect(fake.address(), client_id, quick);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().kind, tc.kind) << client.error().message;
    for (const auto& word : tc.words) EXPECT_TRUE(contains(client.error().message, word)) << client.error().message;
    // A failed connect hands no client back, so nobody else could close the socket. The fake may
    // notice the close a little later, which is why this waits for the count to fall instead of
    // reading it once.
    EXPECT_TRUE(fake.wait_for_open_at_most(0)) << "the client closed its socket";
  }

  // No fake is involved here: the port is closed, so the system call itself fails. That gives
  // Kind::Connect, unlike the cases above, where something did accept the connection. The message
  // must also name the address that was tried.
  const std::string nowhere = "127.0.0.1:" + std::to_string(closed_port());
  auto refused = Client::connect(nowhere, client_id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::Connect);
  EXPECT_TRUE(contains(refused.error().message, "Connection refused")) << refused.error().message;
  EXPECT_TRUE(contains(refused.error().message, nowhere)) << refused.error().message;

  auto no_port = Client::connect("localhost", client_id);
  ASSERT_FALSE(no_port.has_value());
  EXPECT_TRUE(contains(no_port.error().message, "host:port")) << no_port.error().message;
}

TEST(TwsClient, ManagedAccountsInTwsOrder) {
  FakeTwsOptions options;
  // The list is deliberately unsorted. A client that sorted the accounts or kept them in an
  // ordered set would fail the comparison below.
  options.accounts = {"DU222222", "DU111111", "U333333"};
  FakeTws fake(options);
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto accounts = client->managed_accounts();
  ASSERT_TRUE(accounts.has_value()) << accounts.error().message;
  EXPECT_EQ(*accounts, (std::vector<std::string>{"DU222222", "DU111111", "U333333"}));
  // The accounts already arrived once during connect, yet the call sends a request of its own and
  // returns the answer to that.
  const auto request = fake.wait_for_request(rid::req_managed_accts);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->fields, (TwsFields{"17", "1"}));
}

TEST(TwsClient, AccountSummaryRowsUpToTheEndThenTwsSubscriptionIsCancelled) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  const std::vector<std::string> tags = {"NetLiquidation", "TotalCashValue", "BuyingPower", "$LEDGER:ALL"};
  // More rounds than TWS has summary slots: each ends its subscription at TWS.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto sub = client->account_summary("All", tags);
    ASSERT_TRUE(sub.has_value()) << sub.error().message;
    auto rows = sub->collect(5s);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // The three plain tags give one row each and the "$LEDGER:ALL" tag gives six, so four tags
    // make nine rows.
    ASSERT_EQ(rows->size(), 3u + 6u);  // three tags, six ledger rows
    EXPECT_EQ((*rows)[0].account, "DU1234567");
    EXPECT_EQ((*rows)[0].tag, "NetLiquidation");
    EXPECT_EQ((*rows)[0].value, "100000.00");
    EXPECT_EQ((*rows)[0].currency, "USD");
    EXPECT_TRUE(sub->done());

    // The last argument is how many such requests must have arrived, so round 0 waits for the
    // first and round 2 for the third. This ties the request and the cancel checked below to the
    // same round.
    const auto request = fake.wait_for_request(rid::req_account_summary, 5s, round + 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields,
              (TwsFields{"62", "1", request->field(2), "All", "NetLiquidation,TotalCashValue,BuyingPower,$LEDGER:ALL"}));
    const auto cancel = fake.wait_for_request(rid::cancel_account_summary, 5s, round + 1);
    ASSERT_TRUE(cancel);
    // Nothing in the loop calls cancel(): reading up to the end marker is what makes the client
    // send this. It must carry the request id of the subscription that has just ended, or TWS
    // would keep the slot occupied.
    EXPECT_EQ(cancel->fields, (TwsFields{"63", "1", request->field(2)}));
  }

  // Cancelled before its end: TWS is told at once.
  fake.set_silent(true);
  auto open = client->account_summary("All", tags);
  ASSERT_TRUE(open.has_value());
  // Three rounds ran above, so this is the fourth request. The fake was silenced before it was
  // sent, so no end marker can arrive and cause the cancel by itself.
  const auto request = fake.wait_for_request(rid::req_account_summary, 5s, 4);
  ASSERT_TRUE(request);
  open->cancel();
  const auto cancel = fake.wait_for_request(rid::cancel_account_summary, 5s, 4);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->field(2), request->field(2));
  // After a cancel by the caller, next() gives a value that holds no item, not an error. It does
  // so without waiting for anything from TWS, which is still silent here.
  auto after = open->next(10ms);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value());
  EXPECT_TRUE(open->done());
}

TEST(TwsClient, PositionsUpToTheEndThenCancelPositions) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto sub = client->positions();
  ASSERT_TRUE(sub.has_value());
  auto rows = sub->collect(5s);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].account, "DU1234567");
  EXPECT_EQ((*rows)[0].contract.symbol, "AAPL");
  EXPECT_EQ((*rows)[0].contract.con_id, 265598);
  EXPECT_EQ((*rows)[0].position, 100);
  EXPECT_EQ((*rows)[0].avg_cost, 150.25);
  EXPECT_EQ((*rows)[1].contract.symbol, "MSFT");
  EXPECT_EQ((*rows)[1].position, 50);
  EXPECT_EQ((*rows)[1].avg_cost, 405.3);
  const auto request = fake.wait_for_request(rid::req_positions);
  ASSERT_TRUE(request);
  // Position requests carry no request id, only the message id and a version. The answer therefore
  // cannot be matched to one caller, which is why overlapping callers have to share it.
  EXPECT_EQ(request->fields, (TwsFields{"61", "1"}));
  // As with the account summary, the end marker makes the client send the cancel by itself.
  // Without it TWS would go on sending position changes that nobody reads.
  const auto cancel = fake.wait_for_request(rid::cancel_positions);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->fields, (TwsFields{"64", "1"}));
}

TEST(TwsClient, OverlappingCallersWithoutRequestIdsEachGetTheWholeAnswer) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  // TWS holds its answer back until the test lets it go.
  fake.on_request(rid::req_positions, [](const auto&) { return std::optional<std::vector<TwsFields>>(std::vector<TwsFields>{}); });
  // The handler returns an optional that does hold a value, an empty list of frames, so the fake
  // answers with nothing. The test then pushes the frames itself and decides what arrives between
  // the two callers.
  fake.on_request(rid::req_all_open_orders,
                  [](const auto&) { return std::optional<std::vector<TwsFields>>(std::vector<TwsFields>{}); });

  auto first = client->positions();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(fake.wait_for_request(rid::req_positions));
  const auto aapl = frames::position(vornix::testing::default_positions("DU1234567")[0]);
  const auto msft = frames::position(vornix::testing::default_positions("DU1234567")[1]);
  fake.push(aapl);
  auto first_row = first->next(5s);  // the first row is in before the second caller comes
  ASSERT_TRUE(first_row.has_value() && first_row->has_value());
  // This caller joins a request that is already half answered. It must be given the AAPL row that
  // arrived before it came as well as everything that follows.
  auto second = client->positions();
  ASSERT_TRUE(second.has_value());
  fake.push(msft);
  fake.push(frames::position_end());
  auto rest_first = first->collect(5s);
  auto all_second = second->collect(5s);
  ASSERT_TRUE(rest_first.has_value() && all_second.has_value());
  // The first caller already took AAPL through next(), so only MSFT is left for it. The second has
  // read nothing yet and gets both rows, in the order TWS sent them.
  EXPECT_EQ(rest_first->size(), 1u);
  ASSERT_EQ(all_second->size(), 2u);
  EXPECT_EQ((*all_second)[0].contract.symbol, "AAPL");
  EXPECT_EQ((*all_second)[1].contract.symbol, "MSFT");
  EXPECT_EQ(fake.requests_with_id(rid::req_positions).size(), 1u) << "one request on the wire";

  // Here both callers are in place before any frame is pushed, so nothing has to be replayed. What
  // is checked is that each gets its own copy of the items and that reading one subscription does
  // not empty the other.
  auto orders_a = client->all_open_orders();
  auto orders_b = client->all_open_orders();
  ASSERT_TRUE(orders_a.has_value() && orders_b.has_value());
  ASSERT_TRUE(fake.wait_for_request(rid::req_all_open_orders));
  const auto order = vornix::testing::default_orders("DU1234567")[0];
  fake.push(frames::open_order(order));
  fake.push(frames::order_status(order));
  fake.push(frames::open_order_end());
  for (auto* sub : {&*orders_a, &*orders_b}) {
    auto collected = sub->collect(5s);
    ASSERT_TRUE(collected.has_value()) << collected.error().message;
    auto items = without_farm_notices(std::move(*collected));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(as<tws::OpenOrder>(items[0]), nullptr);
    EXPECT_NE(as<tws::OrderStatus>(items[1]), nullptr);
  }
  EXPECT_EQ(fake.requests_with_id(rid::req_all_open_orders).size(), 1u);
}

TEST(TwsClient, AllOpenOrdersWithStatusesAndNotices) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  fake.on_request(rid::req_all_open_orders, [](const auto&) {
    const auto order = vornix::testing::default_orders("DU1234567")[0];
    // The status is sent ahead of its order and a notice is put between them. The client has to
    // pass items on in the order of arrival and not regroup them by type, which the index checks
    // below rely on.
    return std::optional<std::vector<TwsFields>>(std::vector<TwsFields>{
        frames::order_status(order), frames::error(-1, 2107, "HMDS data farm connection is inactive"),
        frames::open_order(order), frames::open_order_end()});
  });
  auto sub = client->all_open_orders();
  ASSERT_TRUE(sub.has_value());
  auto collected = sub->collect(5s);
  ASSERT_TRUE(collected.has_value()) << collected.error().message;
  auto items = without_farm_notices(std::move(*collected));
  ASSERT_EQ(items.size(), 3u);
  const auto* status = as<tws::OrderStatus>(items[0]);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->order_id, 1000);
  EXPECT_EQ(status->status, "Submitted");
  EXPECT_EQ(status->remaining, 10);
  const auto* notice = as<tws::Notice>(items[1]);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->code, 2107);
  const auto* order = as<tws::OpenOrder>(items[2]);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->order_id, 1000);
  EXPECT_EQ(order->contract.symbol, "MSFT");
  EXPECT_EQ(order->order.action, "BUY");
  EXPECT_EQ(order->order.total_quantity, 10);
  EXPECT_EQ(order->order.order_type, "LMT");
  EXPECT_EQ(order->order.lmt_price, 400.0);
  EXPECT_EQ(order->order.tif, "DAY");
  EXPECT_EQ(order->order.account, "DU1234567");
  EXPECT_EQ(order->state.status, "Submitted");
  EXPECT_EQ(fake.requests_with_id(rid::req_all_open_orders).front().fields, (TwsFields{"16", "1"}));
}

TEST(TwsClient, OrderUpdatesCarryPlacementFillAndNotices) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  // Opened before the order is placed, so that the first answers to the placement cannot be
  // missed.
  auto stream = client->order_updates();
  ASSERT_TRUE(stream.has_value());

  const int id = *client->next_order_id();
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 5;
  order.order_type = "LMT";
  order.lmt_price = 101.5;
  order.tif = "GTC";
  order.account = "DU1234567";
  auto placed = client->place_order(id, tws::stock_contract("AAPL"), order);
  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  const auto request = fake.wait_for_request(rid::place_order);
  ASSERT_TRUE(request);
  // The count is fixed because TWS reads the fields by position: one field too many or too few
  // would shift the meaning of all that follow. The checks below pick out the fields that come
  // from the contract and the order.
  ASSERT_EQ(request->fields.size(), 118u);
  EXPECT_EQ(request->field(1), std::to_string(id));
  EXPECT_EQ(request->field(3), "AAPL");
  EXPECT_EQ(request->field(4), "STK");
  EXPECT_EQ(request->field(9), "SMART");
  EXPECT_EQ(request->field(11), "USD");
  EXPECT_EQ(request->field(16), "BUY");
  EXPECT_EQ(request->field(17), "5");
  EXPECT_EQ(request->field(18), "LMT");
  EXPECT_EQ(request->field(19), "101.5");
  EXPECT_EQ(request->field(21), "GTC");
  EXPECT_EQ(request->field(23), "DU1234567");

  // Returns a value, so it cannot use ASSERT. If the stream ends or fails it records the failure
  // and returns a blank notice, and the type checks after the call then fail instead of the loop
  // running on for ever.
  const auto next = [&]() -> tws::OrderUpdate {
    for (;;) {
      auto item = stream->next(5s);
      EXPECT_TRUE(item.has_value() && item->has_value());
      if (!item || !*item) return tws::OrderUpdate{tws::Notice{}};
      if (!is_farm_notice(**item)) return **item;
    }
  };
  auto open = next();
  ASSERT_NE(as<tws::OpenOrder>(open), nullptr);
  EXPECT_EQ(as<tws::OpenOrder>(open)->order_id, id);
  EXPECT_EQ(as<tws::OpenOrder>(open)->order.lmt_price, 101.5);
  auto submitted = next();
  ASSERT_NE(as<tws::OrderStatus>(submitted), nullptr);
  EXPECT_EQ(as<tws::OrderStatus>(submitted)->status, "Submitted");

  ASSERT_GT(fake.fill_order(id, 101.25), 0u);
  bool execution = false, commission = false, filled = false;
  // Reads four updates in whatever order they come and notes the kinds it needs; other kinds are
  // passed over. filled is assigned rather than combined, so the last OrderStatus among the four
  // decides it.
  for (int i = 0; i < 4; ++i) {
    auto update = next();
    if (auto* e = as<tws::Execution>(update)) {
      execution = true;
      EXPECT_EQ(e->order_id, id);
      EXPECT_EQ(e->shares, 5);
      EXPECT_EQ(e->price, 101.25);
    } else if (as<tws::CommissionReport>(update)) {
      commission = true;
    } else if (auto* s = as<tws::OrderStatus>(update)) {
      // The order was for 5 shares and was filled completely, so 5 are filled, 0 remain, and the
      // average price equals the single fill price of 101.25, not the limit of 101.5.
      filled = s->status == "Filled" && s->filled == 5 && s->remaining == 0 && s->avg_fill_price == 101.25;
    }
  }
  EXPECT_TRUE(execution);
  EXPECT_TRUE(commission);
  EXPECT_TRUE(filled);

  fake.push_notice(1102, "Connectivity between IB and TWS has been restored - data maintained.");
  auto notice = next();
  ASSERT_NE(as<tws::Notice>(notice), nullptr);
  EXPECT_EQ(as<tws::Notice>(notice)->code, 1102);
  EXPECT_TRUE(client->is_connected());
}

TEST(TwsClient, ALaterNextValidIdOnlyMovesTheCounterForward) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->next_order_id(), 1001);
  auto stream = client->order_updates();  // a marker to know the pushes were read
  ASSERT_TRUE(stream.has_value());
  // After the call above the counter stands at 1002. The push of 5000 raises it, and the push of
  // 10 that follows must be ignored, because going back would hand out ids that are already used.
  fake.push(frames::next_valid_id(5000));
  fake.push(frames::next_valid_id(10));
  fake.push_notice(1102, "marker");
  // The client reads messages in order, so once the marker arrives both id messages before it have
  // been handled. Asking for an id without this wait would race with the reader thread.
  for (;;) {
    auto item = stream->next(5s);
    ASSERT_TRUE(item.has_value() && item->has_value());
    if (const auto* n = as<tws::Notice>(**item); n && n->code == 1102) break;
  }
  EXPECT_EQ(client->next_order_id(), 5000);
  EXPECT_EQ(client->next_order_id(), 5001);
}

TEST(TwsClient, NoticesForARequestDoNotEndIt) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto pnl = client->pnl("DU1234567");
  ASSERT_TRUE(pnl.has_value());
  const auto request = fake.wait_for_request(rid::req_pnl);
  ASSERT_TRUE(request);
  const int req_id = std::stoi(request->field(1));
  // This warning carries the request's own id, and the one after it carries -1, which belongs to
  // no request. Neither may end the P&L stream: the code decides that, not the id alone.
  fake.push(frames::error(req_id, 2100, "API client has been unsubscribed from account data."));
  fake.push(frames::error(-1, 1100, "Connectivity between IB and TWS has been lost."));
  fake.push_pnl(vornix::testing::TwsPnl{3.0, 0.0, 0.0});
  // Two updates are expected: the fake's first answer to the request and the one pushed above.
  // Receiving the second shows that the stream outlived both notices, which were sent before it.
  int updates = 0;
  while (updates < 2) {
    auto item = pnl->next(5s);
    ASSERT_TRUE(item.has_value() && item->has_value()) << "still open";
    ++updates;
  }
  // The same id as the first warning, but a code that counts as an error, so this one does end the
  // request. The code and text from TWS must reach the caller, and the connection itself stays up.
  fake.push(frames::error(req_id, 321, "Error validating request: PnL"));
  auto end = pnl->next(5s);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().kind, Error::Kind::Tws);
  EXPECT_EQ(end.error().code, 321);
  EXPECT_TRUE(contains(end.error().message, "Error validating request")) << end.error().message;
  EXPECT_TRUE(client->is_connected());
}

TEST(TwsClient, OpenOrdersSentAtConnectReachTheFirstStream) {
  FakeTwsOptions options;
  options.open_orders_at_connect = true;
  // Gives the order this client's id, so that it counts as one of its own open orders.
  options.orders[0].client_id = client_id;
  FakeTws fake(options);
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto stream = client->order_updates();
  ASSERT_TRUE(stream.has_value());
  // The order and its status were sent while the client was connecting, before any stream existed.
  // The client has to hold them until the first stream is opened, otherwise this loop would fail
  // after its 5 s wait.
  std::vector<tws::OrderUpdate> got;
  while (got.size() < 2) {
    auto item = stream->next(5s);
    ASSERT_TRUE(item.has_value() && item->has_value());
    if (!is_farm_notice(**item)) got.push_back(**item);
  }
  EXPECT_NE(as<tws::OpenOrder>(got[0]), nullptr);
  EXPECT_NE(as<tws::OrderStatus>(got[1]), nullptr);
}

TEST(TwsClient, PnlUpdatesUntilCancelled) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto sub = client->pnl("DU1234567");
  ASSERT_TRUE(sub.has_value());
  const auto request = fake.wait_for_request(rid::req_pnl);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->fields, (TwsFields{"92", request->field(1), "DU1234567", ""}));
  auto first = sub->next(5s);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->daily_pnl, -25.5);
  EXPECT_EQ((*first)->unrealized_pnl, 310.75);
  EXPECT_EQ((*first)->realized_pnl, 0.0);
  fake.push_pnl(vornix::testing::TwsPnl{12.5, std::nullopt, std::nullopt});
  auto second = sub->next(5s);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->daily_pnl, 12.5);
  // A value TWS leaves unset must come out as empty, not as zero. Zero is a real P&L, as the
  // realized value in the first update shows.
  EXPECT_EQ((*second)->unrealized_pnl, std::nullopt);
  EXPECT_EQ((*second)->realized_pnl, std::nullopt);
  // Nothing more: a wait with a limit returns empty-handed and the stream stays open.
  auto quiet = sub->next(20ms);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_FALSE(quiet->has_value());
  // next() returns an empty value both when the wait ran out and when the stream has ended. done()
  // is what tells the two apart.
  EXPECT_FALSE(sub->done());
  sub->cancel();
  const auto cancel = fake.wait_for_request(rid::cancel_pnl);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->fields, (TwsFields{"93", request->field(1)}));
  EXPECT_TRUE(sub->done());
}

TEST(TwsClient, CancelAnswersEndTheCancelWhateverTheirOrder) {
  struct Case {
    const char* name;
    TwsCancelAnswer answer;
    int order_id;
    bool completes;              // complete, or failed with `code`
    std::optional<int> code;
    // Whether a "Cancelled" status was delivered before the subscription ended.
    bool saw_cancelled_status;
  };
  // Code 202 is what completes the cancel. When it comes first the stream ends there and the later
  // status is not delivered on it; when the status comes first it is delivered and 202 then ends
  // the stream. Order 1000 is the fake's own default order, while 4242 does not exist and brings
  // the refusal 10147.
  const std::vector<Case> cases = {
      {"202 then Cancelled", TwsCancelAnswer::Confirm, 1000, true, std::nullopt, false},
      {"Cancelled then 202", TwsCancelAnswer::ConfirmStatusFirst, 1000, true, std::nullopt, true},
      {"unknown order", TwsCancelAnswer::Confirm, 4242, false, 10147, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeTwsOptions options;
    options.cancel_answer = tc.answer;
    FakeTws fake(options);
    auto client = connect_to(fake);
    ASSERT_TRUE(client);
    auto sub = client->cancel_order(tc.order_id);
    ASSERT_TRUE(sub.has_value());
    const auto request = fake.wait_for_request(rid::cancel_order);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields, (TwsFields{"4", std::to_string(tc.order_id), "", "", "2147483647"}));
    bool cancelled_status = false;
    std::optional<Error> error;
    // Leaves in one of two ways: with an error, which is kept for the checks below, or with an
    // empty value, which means the cancel completed. Anything else is an update to look at before
    // reading on.
    for (;;) {
      auto item = sub->next(5s);
      if (!item) {
        error = item.error();
        break;
      }
      if (!*item) break;
      if (auto* s = as<tws::OrderStatus>(**item)) cancelled_status |= s->status == "Cancelled";
    }
    EXPECT_TRUE(sub->done());
    EXPECT_EQ(!error.has_value(), tc.completes);
    if (error) {
      EXPECT_EQ(error->kind, Error::Kind::Tws);
      EXPECT_EQ(error->code, tc.code);
      EXPECT_TRUE(contains(error->message, "not found")) << error->message;
    }
    EXPECT_EQ(cancelled_status, tc.saw_cancelled_status);
  }

  // A cancel TWS answers only with a warning ends at its time limit.
  FakeTwsOptions options;
  options.cancel_answer = TwsCancelAnswer::NoticeOnly;
  FakeTws fake(options);
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  // The 300 ms belong to the cancel itself, not to a single read. Each next() below would wait up
  // to 5 s, so the Timeout that ends the stream can only come from this limit.
  auto sub = client->cancel_order(1000, 300ms);
  ASSERT_TRUE(sub.has_value());
  auto notice = sub->next(5s);
  ASSERT_TRUE(notice.has_value() && notice->has_value());
  ASSERT_NE(as<tws::Notice>(**notice), nullptr);
  EXPECT_EQ(as<tws::Notice>(**notice)->code, 399);
  auto end = sub->next(5s);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().kind, Error::Kind::Timeout);
  EXPECT_TRUE(client->is_connected());
}

TEST(TwsClient, MatchingSymbolsAndContractDetails) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto matches = client->matching_symbols("AAP");
  ASSERT_TRUE(matches.has_value()) << matches.error().message;
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ((*matches)[0].contract.con_id, 265598);
  EXPECT_EQ((*matches)[0].contract.symbol, "AAPL");
  EXPECT_EQ((*matches)[0].contract.sec_type, "STK");
  EXPECT_EQ((*matches)[0].contract.primary_exchange, "NASDAQ");
  EXPECT_EQ((*matches)[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
  EXPECT_EQ((*matches)[0].description, "APPLE INC");
  EXPECT_EQ((*matches)[1].contract.currency, "MXN");
  const auto search = fake.wait_for_request(rid::req_matching_symbols);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->fields, (TwsFields{"81", search->field(1), "AAP"}));

  // A search without matches is a success with an empty list. An unknown contract, checked further
  // down, is an error instead, because TWS answers that with code 200.
  auto none = client->matching_symbols("ZZZZ");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto details = client->contract_details(tws::stock_contract("AAPL"));
  ASSERT_TRUE(details.has_value()) << details.error().message;
  ASSERT_EQ(details->size(), 1u);
  const auto& d = details->front();
  EXPECT_EQ(d.contract.con_id, 265598);
  EXPECT_EQ(d.contract.symbol, "AAPL");
  EXPECT_EQ(d.contract.currency, "USD");
  EXPECT_EQ(d.contract.multiplier, "");
  EXPECT_EQ(d.min_tick, 0.01);
  EXPECT_EQ(d.long_name, "APPLE INC");
  EXPECT_EQ(d.trading_hours, "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED");
  const auto request = fake.wait_for_request(rid::req_contract_details);
  ASSERT_TRUE(request);
  // stock_contract fills in "STK", "SMART" and "USD", and fields that are not set go out as empty
  // strings. They still have to be sent, since TWS finds each field by its position.
  EXPECT_EQ(request->fields, (TwsFields{"9", "8", request->field(2), "0", "AAPL", "STK", "", "", "", "", "SMART", "",
                                        "USD", "", "", "0", "", "", ""}));

  auto unknown = client->contract_details(tws::stock_contract("NOPE"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, Error::Kind::Tws);
  EXPECT_EQ(unknown.error().code, 200);
  EXPECT_TRUE(fake.protocol_errors().empty());
}

TEST(TwsClient, TextWithANulByteIsNeverSent) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "AA". The protocol ends each field with a NUL, so one inside the text would split it
  // in two and shift every field after it.
  const std::string nul_symbol("AA\0PL", 5);
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "MKT";
  order.tif = "DAY";
  // Nine characters and the NUL make ten. The NUL stands at the very end, where it is easiest to
  // overlook.
  order.account = std::string("DU1234567\0", 10);

  auto place = client->place_order(*client->next_order_id(), tws::stock_contract("AAPL"), order);
  ASSERT_FALSE(place.has_value());
  EXPECT_EQ(place.error().kind, Error::Kind::InvalidRequest);
  EXPECT_TRUE(contains(place.error().message, "account")) << place.error().message;
  auto details = client->contract_details(tws::stock_contract(nul_symbol));
  ASSERT_FALSE(details.has_value());
  EXPECT_TRUE(contains(details.error().message, "NUL")) << details.error().message;
  auto search = client->matching_symbols(nul_symbol);
  ASSERT_FALSE(search.has_value());
  auto pnl = client->pnl(std::string("DU1\0", 4));
  ASSERT_FALSE(pnl.has_value());

  // The connection is untouched: the next request goes through.
  auto accounts = client->managed_accounts();
  // The answer also serves as a barrier. Requests arrive in the order they were sent, so if one of
  // the refused calls had put anything on the wire, the fake would have it by now and the empty
  // checks below would see it.
  ASSERT_TRUE(accounts.has_value());
  EXPECT_TRUE(fake.requests_with_id(rid::place_order).empty());
  EXPECT_TRUE(fake.requests_with_id(rid::req_contract_details).empty());
  EXPECT_TRUE(fake.requests_with_id(rid::req_matching_symbols).empty());
  EXPECT_TRUE(fake.requests_with_id(rid::req_pnl).empty());
  EXPECT_TRUE(fake.protocol_errors().empty());
}

TEST(TwsClient, ASilentServerNeverHoldsARequestPastItsLimit) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  fake.set_silent(true);
  auto accounts = client->managed_accounts(200ms);
  ASSERT_FALSE(accounts.has_value());
  EXPECT_EQ(accounts.error().kind, Error::Kind::Timeout);
  // Opening the subscription succeeds because the request could be sent. The limit runs out only
  // while the rows are being read, so the Timeout shows up in collect(), well before that call's
  // own 5 s.
  auto positions = client->positions(200ms);
  ASSERT_TRUE(positions.has_value());
  auto rows = positions->collect(5s);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind, Error::Kind::Timeout);
  auto details = client->contract_details(tws::stock_contract("AAPL"), 200ms);
  ASSERT_FALSE(details.has_value());
  EXPECT_EQ(details.error().kind, Error::Kind::Timeout);
  // A later request is sent afresh rather than joining the one that never ended.
  fake.set_silent(false);
  auto again = client->positions();
  ASSERT_TRUE(again.has_value());
  auto fresh = again->collect(5s);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  EXPECT_EQ(fresh->size(), 2u);
}

TEST(TwsClient, ConnectionLossEndsEverySubscriptionAtOnce) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto stream = client->order_updates();
  auto pnl = client->pnl("DU1234567");
  ASSERT_TRUE(stream.has_value() && pnl.has_value());
  // Waits until the fake has received the P&L request before it is silenced. The summary request
  // that follows then stays unanswered, so an open stream, a running P&L and a request still
  // waiting for its first row are all cut off together.
  ASSERT_TRUE(fake.wait_for_request(rid::req_pnl));
  fake.set_silent(true);
  auto summary = client->account_summary("All", {"NetLiquidation"});
  ASSERT_TRUE(summary.has_value());
  ASSERT_TRUE(fake.wait_for_request(rid::req_account_summary));

  std::atomic<bool> waiter_done{false};
  std::optional<Error> waiter_error;
  // Reads on a second thread so that a blocked next() has to be woken by the loss, not only a
  // later call. waiter_error needs no lock, because the test reads it after join().
  std::thread waiter([&] {
    for (;;) {
      auto item = stream->next(10s);
      if (!item) {
        waiter_error = item.error();
        break;
      }
      // An end without an error leaves waiter_error empty, and the check after join() then fails.
      if (!*item) break;
    }
    waiter_done = true;
  });
  fake.drop_connections();
  waiter.join();
  ASSERT_TRUE(waiter_error.has_value());
  EXPECT_EQ(waiter_error->kind, Error::Kind::ConnectionLost);
  EXPECT_TRUE(contains(waiter_error->message, "connection to TWS lost")) << waiter_error->message;

  for (;;) {  // the P&L already received, then the error
    auto item = pnl->next(5s);
    if (!item) {
      EXPECT_EQ(item.error().kind, Error::Kind::ConnectionLost);
      break;
    }
    ASSERT_TRUE(item->has_value()) << "ended without an error";
  }
  auto rows = summary->collect(5s);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind, Error::Kind::ConnectionLost);
  EXPECT_FALSE(client->is_connected());

  // After the loss a new request fails when it is made and does not hand back a subscription that
  // could only fail later. The message differs as well: "not connected" here, "lost" for what was
  // open at the time.
  auto later = client->positions();
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().kind, Error::Kind::ConnectionLost);
  EXPECT_TRUE(contains(later.error().message, "not connected")) << later.error().message;
  auto place = client->place_order(*client->next_order_id(), tws::stock_contract("AAPL"),
                                   order_of("BUY", 1, "MKT", std::nullopt));
  ASSERT_FALSE(place.has_value());
}

TEST(TwsClient, ReleasingTheClientClosesTheSocketAndEndsSubscriptionsPromptly) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto pnl = client->pnl("DU1234567");
  auto stream = client->order_updates();
  ASSERT_TRUE(pnl.has_value() && stream.has_value());
  // Takes the only P&L the fake sends by itself, so the waiter below finds nothing to read and
  // really blocks.
  auto first = pnl->next(5s);  // the first answer
  ASSERT_TRUE(first.has_value() && first->has_value());

  std::optional<Error> waiter_error;
  std::thread waiter([&] {
    auto item = pnl->next(30s);  // would wait long without the release
    if (!item) waiter_error = item.error();
  });
  // Gives the waiter time to get into next(), so that the release has to wake a blocked reader.
  std::this_thread::sleep_for(20ms);
  // Subscriptions do not keep the client alive. pnl and stream still exist here, yet dropping this
  // one reference closes the connection and ends both with Released, which lets a caller tell its
  // own shutdown from a lost connection.
  client.reset();  // the last reference
  waiter.join();
  ASSERT_TRUE(waiter_error.has_value());
  EXPECT_EQ(waiter_error->kind, Error::Kind::Released);
  for (;;) {  // whatever came before the release, then the error
    auto after = stream->next(5s);
    if (!after) {
      EXPECT_EQ(after.error().kind, Error::Kind::Released);
      break;
    }
    ASSERT_TRUE(after->has_value()) << "ended without an error";
  }
  EXPECT_TRUE(fake.wait_for_open_at_most(0));
  // Dropping the subscriptions afterwards sends nothing and does not crash.
  pnl->cancel();
}

TEST(TwsClient, BadInputIsSkippedOrEndsTheConnectionClearly) {
  Log log;
  FakeTws fake;
  ConnectOptions options;
  options.log = log.sink();
  auto client = connect_to(fake, options);
  ASSERT_TRUE(client);
  auto pnl = client->pnl("DU1234567");
  ASSERT_TRUE(pnl.has_value());
  const auto request = fake.wait_for_request(rid::req_pnl);
  ASSERT_TRUE(request);
  const std::string req_id = request->field(1);
  auto first = pnl->next(5s);
  ASSERT_TRUE(first.has_value() && first->has_value());

  // Each of these is dropped, and the good message after it still arrives.
  const std::vector<std::pair<const char*, TwsFields>> bad = {
      {"an unknown message id", {"150", "1", "something new"}},
      {"text in a numeric field", {"94", req_id, "lots", "1.0", "2.0"}},
      {"a number beyond the double range", {"94", req_id, "1.0", "-1e400", "2.0"}},
      {"fields missing at the end", {"94", req_id, "1.0"}},
      {"a message id that is not a number", {"pnl", req_id}},
  };
  // Goes up by one each round, so the value read back shows that the item is this round's good
  // message and not a leftover or something made from the bad one.
  double marker = 1;
  for (const auto& [name, fields] : bad) {
    SCOPED_TRACE(name);
    fake.push(fields);
    fake.push_pnl(vornix::testing::TwsPnl{marker, 0.0, 0.0});
    auto item = pnl->next(5s);
    ASSERT_TRUE(item.has_value() && item->has_value()) << "the connection survives";
    EXPECT_EQ((*item)->daily_pnl, marker);
    marker += 1;
  }
  EXPECT_TRUE(log.has("skipped message id 150"));
  // Fields are counted from the message id as 0 and the request id as 1, so "lots" is field 2 and
  // "-1e400" in the next line is field 3. The latter is a well-formed number, but a double reaches
  // only about 1.8e308, hence the separate wording.
  EXPECT_TRUE(log.has("dropped a message from TWS: pnl (id 94): field 2 holds \"lots\""));
  EXPECT_TRUE(log.has("dropped a message from TWS: pnl (id 94): field 3 holds \"-1e400\", which is out of range"));
  EXPECT_TRUE(log.has("too few fields"));
  EXPECT_TRUE(client->is_connected());

  // A length beyond the protocol's maximum ends the connection at once.
  fake.push_raw(std::string("\x01\x00\x00\x00", 4) + "junk");
  // The four bytes are a big-endian length, here 16,777,216. A wrong length leaves no way to find
  // where the next message starts, so it cannot be skipped like the messages above, and the
  // connection has to end.
  auto end = pnl->next(5s);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().kind, Error::Kind::ConnectionLost);
  EXPECT_TRUE(contains(end.error().message, "maximum")) << end.error().message;
  EXPECT_FALSE(client->is_connected());
}

TEST(TwsClient, ACloseInTheMiddleOfAMessageSaysSo) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  auto stream = client->order_updates();
  ASSERT_TRUE(stream.has_value());
  fake.close_mid_message(frames::order_status(vornix::testing::default_orders("DU1234567")[0]));
  // Farm notices may already be waiting in the stream, so the error need not be the first thing
  // read. The words checked are the ones a close during connect gives too.
  for (;;) {
    auto item = stream->next(5s);
    if (!item) {
      EXPECT_EQ(item.error().kind, Error::Kind::ConnectionLost);
      EXPECT_TRUE(contains(item.error().message, "fill whole buffer")) << item.error().message;
      EXPECT_TRUE(contains(item.error().message, "connection reset")) << item.error().message;
      break;
    }
    ASSERT_TRUE(item->has_value()) << "ended without an error";
  }
}

TEST(TwsClient, ThreadsPlacingAtOnceGetDistinctIdsAndWholeRequests) {
  FakeTws fake;
  auto client = connect_to(fake);
  ASSERT_TRUE(client);
  constexpr int threads = 4;
  constexpr int per_thread = 25;
  std::vector<std::thread> workers;
  std::mutex ids_mutex;
  std::vector<int> ids;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        // Taking an id must be one indivisible step. If two threads could read the counter before
        // either moved it, both would place an order under the same id.
        const int id = *client->next_order_id();
        const auto o = order_of("BUY", 1, "LMT", 10.0 + i);
        EXPECT_TRUE(client->place_order(id, tws::stock_contract("MSFT"), o).has_value());
        auto positions = client->positions();  // requests of other kinds interleave
        EXPECT_TRUE(positions.has_value());
        // Taken only after the network calls, so the lock guards the list without making the
        // threads place their orders one after another.
        std::lock_guard lock(ids_mutex);
        ids.push_back(id);
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(threads * per_thread));
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
  // 4 threads with 25 orders each make 100 requests. The fake reads them after the senders have
  // moved on, so the test waits for the hundredth before looking at the list.
  ASSERT_TRUE(fake.wait_for_request(rid::place_order, 5s, threads * per_thread));
  std::set<std::string> sent;
  for (const auto& r : fake.requests_with_id(rid::place_order)) {
    // Two writes that got mixed on the socket would show up here as a wrong number of fields, or
    // below as a protocol error at the fake.
    EXPECT_EQ(r.fields.size(), 118u);
    sent.insert(r.field(1));
  }
  // The earlier check covers the ids as handed out; this one covers the ids that TWS received, so
  // an order lost or sent under another's id is noticed too.
  EXPECT_EQ(sent.size(), ids.size());
  EXPECT_TRUE(fake.protocol_errors().empty()) << ::testing::PrintToString(fake.protocol_errors());
}
