// The largest IBKR order id the journal remembers for an account, read from
// a journal file that the journal thread itself wrote.

#include "journal/journal_order_ids.hpp"

#include <gtest/gtest.h>

#include "journal/order_logger.hpp"
#include "test_support.hpp"

namespace vornix::tui {
namespace {

core::Order order(std::string id, std::optional<std::string> account) {
  core::Order o;
  o.order_id = id;
  o.order_chain_id = std::move(id);
  o.account = std::move(account);
  o.instrument = "AAPL";
  return o;
}

// Writes the events through the journal thread and waits until it is done.
void journal(const std::filesystem::path& path, std::vector<log_event::Orders> events) {
  auto [sender, receiver] = core::make_channel<LogEvent>();
  for (auto& event : events) sender.send(std::move(event));
  sender.send(log_event::Shutdown{});
  ASSERT_TRUE(logger_thread(path, std::move(receiver)));
}

TEST(JournalOrderIds, LargestNumericIdOfTheAccount) {
  testing::TempDir home;
  const auto path = home.path() / "orders.db";
  EXPECT_EQ(largest_journal_order_id(path, "DU1"), std::nullopt) << "no journal file yet";
  journal(path, {
                    {"DU1", {order("1001", "DU1"), order("999", "DU1")}},
                    // Logged while another account was current; the order names DU1.
                    {"DU2", {order("1500", "DU1"), order("4000", "DU2")}},
                    // A DXtrade-style id and an order without an account field.
                    {"DU1", {order("A-77777", "DU1"), order("1200", std::nullopt)}},
                    {"DXT-1", {order("900000", "DXT-1")}},
                });
  struct Case {
    std::string account;
    std::optional<std::int64_t> expected;
  };
  for (const auto& c : std::vector<Case>{{"DU1", 1500}, {"DU2", 4000}, {"DU3", std::nullopt}}) {
    EXPECT_EQ(largest_journal_order_id(path, c.account), c.expected) << c.account;
  }
}

}  // namespace
}  // namespace vornix::tui
