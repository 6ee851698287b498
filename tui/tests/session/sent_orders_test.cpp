#include "session/sent_orders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vornix::tui {
namespace {

// Which answers to placing an order or closing a position name the order
// that was sent, on either broker.
TEST(SentOrders, TheOrderAnAnswerNames) {
  const struct {
    const char* answer;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"orderId":5002,"requestId":"web-1"})", "5002"},
      {R"({"orderId":"5003"})", "5003"},
      {R"({"orderChainId":"7001","status":"CANCEL_PENDING"})", "7001"},
      {R"({"status":"accepted","orderId":5004})", "5004"},
      {R"({"status":"accepted"})", std::nullopt},
      {R"({"orderId":""})", std::nullopt},
      {R"({"orderId":1.5})", std::nullopt},
      {"Order 1001 submitted", "1001"},
      {"Order  submitted", std::nullopt},
      {"Order 1001 cancelled", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(answer_order_id(c.answer), c.id);
  }
}

// An order is awaited once, however often its answer is noted, until a list
// names it by order id or chain id.
TEST(SentOrders, AnUpdateCrossesTheOrderOff) {
  SentOrders sent;
  sent.note_answer("Order 1001 submitted");
  sent.note_answer("Order 1001 submitted");
  sent.note_answer(R"({"orderId":5002})");
  sent.note_answer(R"({"orderId":5003})");
  sent.note_answer(R"({"status":"accepted"})");
  EXPECT_EQ(sent.awaited(), (std::vector<std::string>{"1001", "5002", "5003"}));

  core::Order by_chain;
  by_chain.order_id = "9";
  by_chain.order_chain_id = "5002";
  core::Order other;
  other.order_id = "4";
  sent.note_update({other, by_chain});
  EXPECT_EQ(sent.awaited(), (std::vector<std::string>{"1001", "5003"}));
  core::Order by_id;
  by_id.order_id = "1001";
  sent.note_update({by_id});
  EXPECT_EQ(sent.awaited(), std::vector<std::string>{"5003"});
}

}  // namespace
}  // namespace vornix::tui
