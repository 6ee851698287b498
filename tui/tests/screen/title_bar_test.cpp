// The title bar: broker, account text, connection badge and journal badge in
// every state.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Puts a fresh App into one state of the session after another, draws the title bar and compares
// the whole row, the look of one badge and the look of the broker name. Each case brings its own
// setup function, so no state carries over between cases. Two tests outside the table check the
// account text, the PAPER and LIVE marks, and what gives way when the bar is narrow.
struct TitleCase {
  const char* name;
  std::function<void(App&)> setup;
  const char* text;
  const char* badge;
  term::Style badge_look;
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

// count must be at least 1, since front() of an empty list is undefined. The first account, id1
// with CODE1, becomes the current one; an empty paper leaves the kind of account unknown.
void paper_accounts(App& app, std::size_t count, std::optional<bool> paper) {
  for (std::size_t i = 0; i < count; ++i) {
    app.state.accounts.push_back(account("id" + std::to_string(i + 1), "CODE" + std::to_string(i + 1), paper));
  }
  app.state.current_account = app.state.accounts.front();
}

const term::Style kDisconnected = look(Color::White, Color::Red, true);
const term::Style kConnected = look(Color::Black, Color::Green, true);
// Yellow is shared by the states in between: connecting, a closed stream, and a broker that is
// reached but has lost its own servers.
const term::Style kWaiting = look(Color::Black, Color::Yellow, true);

class TitleBar : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleBar, ReadsAndLooks) {
  App app;
  GetParam().setup(app);
  const auto buf = draw(100, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_EQ(row(buf, 0), GetParam().text);
  // The badge is looked up with its padding blanks, so " CONNECTED " cannot match the end of "
  // DISCONNECTED ".
  EXPECT_EQ(style_of(buf, 0, GetParam().badge), GetParam().badge_look);
  EXPECT_EQ(buf.style_at(0, 0), look(Color::Black, Color::Cyan, true));  // the broker name
}

// Before a connection the name follows the configured broker type, as dxTrade or IBKR; after
// connect() it is the session's own, in lower case here. The last case shows which check wins:
// without a handle, a closed stream still reads DISCONNECTED.
INSTANTIATE_TEST_SUITE_P(
    States, TitleBar,
    ::testing::Values(
        TitleCase{"disconnected_dxtrade", [](App&) {}, " dxTrade   press c to connect   DISCONNECTED",
                  " DISCONNECTED ", kDisconnected},
        TitleCase{"disconnected_ibkr", [](App& a) { a.config.broker.broker_type = core::BrokerType::Ibkr; },
                  " IBKR   press c to connect   DISCONNECTED", " DISCONNECTED ", kDisconnected},
        TitleCase{"connecting", [](App& a) { a.connecting = true; }, " dxTrade   press c to connect   CONNECTING…",
                  " CONNECTING… ", kWaiting},
        TitleCase{"connected_no_account_yet", [](App& a) { connect(a); }, " dxtrade    CONNECTED", " CONNECTED ",
                  kConnected},
        TitleCase{"one_paper_account",
                  [](App& a) {
                    connect(a, "ibkr");
                    paper_accounts(a, 1, true);
                  },
                  " ibkr   CODE1  PAPER   CONNECTED", " CONNECTED ", kConnected},
        TitleCase{"ibkr_client_id",
                  [](App& a) {
                    connect(a, "ibkr");
                    a.session_label = "client id 2002";
                    paper_accounts(a, 1, true);
                  },
                  " ibkr · client id 2002   CODE1  PAPER   CONNECTED", " CONNECTED ", kConnected},
        TitleCase{"two_accounts_hint",
                  [](App& a) {
                    connect(a);
                    paper_accounts(a, 2, true);
                  },
                  " dxtrade   CODE1  PAPER  (2 accounts — a:switch)   CONNECTED", " CONNECTED ", kConnected},
        TitleCase{"live_when_paper_flag_false",
                  [](App& a) {
                    connect(a);
                    paper_accounts(a, 1, false);
                  },
                  " dxtrade   CODE1  LIVE   CONNECTED", " CONNECTED ", kConnected},
        TitleCase{"live_when_paper_flag_unknown_and_id_without_code",
                  [](App& a) {
                    connect(a);
                    // Without a code the id is shown. An unknown paper flag reads LIVE: PAPER
                    // needs an explicit true, so an account of unknown kind is not passed off as
                    // paper.
                    a.state.accounts.push_back(account("4711", std::nullopt, std::nullopt));
                    a.state.current_account = a.state.accounts.front();
                  },
                  " dxtrade   4711  LIVE   CONNECTED", " CONNECTED ", kConnected},
        TitleCase{"stream_closed_is_not_connected",
                  [](App& a) {
                    connect(a);
                    paper_accounts(a, 1, true);
                    // The session is still connected as far as connect() goes, yet the closed
                    // stream outranks that in the badge.
                    a.stream_closed = true;
                  },
                  " dxtrade   CODE1  PAPER   STREAM CLOSED", " STREAM CLOSED ", kWaiting},
        TitleCase{"tws_without_its_servers_is_not_connected",
                  [](App& a) {
                    connect(a, "ibkr");
                    paper_accounts(a, 1, true);
                    a.state.broker_link_down = true;
                  },
                  " ibkr   CODE1  PAPER   TWS: NO SERVER CONNECTION", " TWS: NO SERVER CONNECTION ", kWaiting},
        TitleCase{"journal_off",
                  [](App& a) {
                    connect(a);
                    paper_accounts(a, 1, true);
                    // The journal badge is added after the connection badge and does not replace
                    // it; here it is the journal badge whose look is checked.
                    a.journal_off = true;
                  },
                  " dxtrade   CODE1  PAPER   CONNECTED   JOURNAL OFF", " JOURNAL OFF ", kDisconnected},
        TitleCase{"stream_closed_without_handle_is_disconnected", [](App& a) { a.stream_closed = true; },
                  " dxTrade   press c to connect   DISCONNECTED", " DISCONNECTED ", kDisconnected}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TitleBarLook, AccountTextIsWhite) {
  App app;
  const auto buf = draw(60, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_EQ(style_of(buf, 0, "press c to connect").fg, Color::White);
}

TEST(TitleBarKind, LiveIsRedWherePaperIsGreenAndTheHintGoesFirstWhenNarrow) {
  App app;
  connect(app);
  paper_accounts(app, 3, false);
  auto buf = draw(100, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_EQ(style_of(buf, 0, "LIVE"), look(Color::White, Color::Red, true));
  // The full row takes 60 columns, 25 of them for the hint and the two blanks before it. At 40 the
  // hint is dropped whole, which leaves the 35 that the broker, the account, its kind and the
  // connection badge need.
  buf = draw(40, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_EQ(row(buf, 0), " dxtrade   CODE1  LIVE   CONNECTED");
  app.state.accounts[0].paper_money = true;
  // The current account is set again, because the flag was changed on the entry in the list.
  app.state.current_account = app.state.accounts[0];
  buf = draw(100, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_EQ(style_of(buf, 0, "PAPER"), look(Color::Black, Color::Green, true));
}

}  // namespace
}  // namespace vornix::tui
