#pragma once
// Golden-screen helpers: build the records the screen reads, draw into a
// buffer of a fixed size, and read back text and looks.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <term/buffer.hpp>

#include "app/app.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui::testing {

inline term::Buffer draw(int width, int height, const std::function<void(term::Rect, term::Buffer&)>& view) {
  term::Buffer buf(width, height);
  view(buf.area(), buf);
  return buf;
}

// Row y without trailing spaces.
inline std::string row(const term::Buffer& buf, int y) {
  std::string text = buf.line_text(y);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline std::vector<std::string> rows(const term::Buffer& buf) {
  std::vector<std::string> out;
  for (int y = 0; y < buf.height(); ++y) out.push_back(row(buf, y));
  return out;
}

// The text of cells [x, x + n) of row y.
inline std::string cells_text(const term::Buffer& buf, int x, int y, int n) {
  std::string text;
  for (int i = x; i < x + n && i < buf.width(); ++i) text += buf.at(i, y).symbol;
  return text;
}

// The column where `needle` starts on row y (its `nth` occurrence), or -1.
inline int column_of(const term::Buffer& buf, int y, std::string_view needle, int nth = 0) {
  for (int x = 0; x < buf.width(); ++x) {
    std::string text;
    for (int i = x; i < buf.width() && text.size() < needle.size(); ++i) text += buf.at(i, y).symbol;
    if (std::string_view(text).starts_with(needle) && nth-- == 0) return x;
  }
  return -1;
}

// The look of `needle` on row y; fails the test when it is not there or its
// cells do not all look the same.
inline term::Style style_of(const term::Buffer& buf, int y, std::string_view needle, int nth = 0) {
  const int x = column_of(buf, y, needle, nth);
  EXPECT_GE(x, 0) << "\"" << needle << "\" not on row " << y << ": \"" << buf.line_text(y) << "\"";
  if (x < 0) return {};
  const term::Style first = buf.style_at(x, y);
  int cells = 0;
  for (std::string text; text.size() < needle.size(); ++cells) text += buf.at(x + cells, y).symbol;
  for (int i = 1; i < cells; ++i) {
    EXPECT_EQ(buf.style_at(x + i, y), first) << "\"" << needle << "\" has mixed looks at column " << x + i;
  }
  return first;
}

inline term::Style look(term::Color fg, std::optional<term::Color> bg = std::nullopt, bool bold = false) {
  return term::Style{fg, bg.value_or(term::Color::Reset), bold};
}

inline core::Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
  core::Account a;
  a.id = std::move(id);
  a.account_code = std::move(code);
  a.paper_money = paper;
  return a;
}

struct OrderSpec {
  std::string id;
  std::optional<std::string> chain{};
  std::optional<std::string> instrument = "AAPL";
  std::optional<std::string> side = "BUY";
  std::optional<std::string> type = "LIMIT";
  std::optional<std::string> status = "WORKING";
  std::optional<std::string> time{};  // transactionTime
  std::optional<std::string> issue_time{};
  std::optional<double> quantity = 10;
  std::optional<double> limit = 100;
  std::optional<double> average{};
  std::optional<double> filled{};
  std::optional<std::string> effect{};  // first leg's positionEffect
};

inline core::Order order(const OrderSpec& s) {
  core::Order o;
  o.order_id = s.id;
  o.order_chain_id = s.chain;
  o.instrument = s.instrument;
  o.side = s.side;
  o.type = s.type;
  o.status = s.status;
  o.transaction_time = s.time;
  o.issue_time = s.issue_time;
  o.quantity = s.quantity;
  o.limit_price = s.limit;
  o.average_price = s.average;
  o.filled_quantity = s.filled;
  if (s.effect) {
    core::OrderLeg leg;
    leg.position_effect = s.effect;
    o.legs = std::vector<core::OrderLeg>{leg};
  }
  return o;
}

// The order map keyed as the loop keys it.
inline OrderMap order_map(const std::vector<OrderSpec>& specs) {
  OrderMap map;
  for (const auto& s : specs) map[s.chain.value_or(s.id)] = order(s);
  return map;
}

// A broker handle that only names itself: the screen asks nothing else.
class NamedHandle : public core::BrokerHandle {
 public:
  explicit NamedHandle(std::string name) : name_(std::move(name)) {}
  core::Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                        std::optional<double>, const std::string&, std::optional<std::string>,
                                        std::optional<std::string>) override {
    return "";
  }
  core::Result<std::string> cancel_order(const std::string&, const std::string&) override { return ""; }
  core::Result<std::string> close_position(const std::string&, const std::string&) override { return ""; }
  core::Result<std::vector<core::SymbolSuggest>> search_symbol(const std::string&) override { return {}; }
  core::Result<core::Instrument> get_instrument_info(const std::string&) override { return core::Instrument{}; }
  core::Result<void> switch_account(const std::string&) override { return {}; }
  std::string broker_name() const override { return name_; }
  std::string current_account_id() const override { return ""; }

 private:
  std::string name_;
};

inline void connect(App& app, const std::string& broker = "dxtrade") {
  app.handle = std::make_shared<NamedHandle>(broker);
  app.broker_name = broker;
}

}  // namespace vornix::tui::testing
