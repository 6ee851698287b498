// Filling the configuration editor from the configuration and the credential
// store (a private kernel keyring made by the test).

#include <keyutils.h>

#include "forms/config_editor.hpp"
#include "forms/order_entry.hpp"
#include "screen_support.hpp"
#include "vornix/core/credentials.hpp"

namespace vornix::tui {
namespace {

// Checks how the configuration editor is filled from a Config and the stored credentials, and what
// resetting the order form leaves behind. The fixture makes a keyring of its own and points the
// credential store at it for the length of a test, so what a test saves goes there. One test saves
// credentials first and expects them in the form; the other starts with an empty ring.
class PrivateKeyring {
 public:
  // add_key returns -1 on failure; the constructor keeps that value, and both the destructor and
  // SetUp test for it.
  PrivateKeyring() : serial_(add_key("keyring", "vornix-tui-test", nullptr, 0, KEY_SPEC_PROCESS_KEYRING)) {}
  ~PrivateKeyring() {
    if (serial_ >= 0) keyctl_invalidate(serial_);
  }
  // A copy would hold the same serial, and the first of the two to be destroyed would invalidate
  // the key under the other.
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  key_serial_t serial() const { return serial_; }

 private:
  key_serial_t serial_;
};

class ConfigEditorForm : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so this is the first place a failed ring can be reported;
  // a fatal failure here skips the test body.
  void SetUp() override { ASSERT_GE(ring_.serial(), 0) << "cannot create a test keyring"; }
  PrivateKeyring ring_;
  // Must stay below ring_: it is built from the ring's serial, and reverse destruction ends the
  // scope before the ring is invalidated.
  core::ScopedCredentialKeyring scope_{ring_.serial()};
};

TEST_F(ConfigEditorForm, FilledFromTheConfigurationAndTheStore) {
  ASSERT_TRUE(core::save_credentials("trader", "s3cret"));
  core::Config config;
  config.broker.broker_type = core::BrokerType::Ibkr;
  config.broker.base_url = "https://demo.example";
  config.broker.gateway_address = "127.0.0.1:4002";
  config.broker.client_id = -7;
  config.account.id = "ACC1";
  config.account.allow_live = true;
  config.tui.debug_log = "/tmp/vornix.log";
  const ConfigEditor form = ConfigEditor::from_config(config);
  EXPECT_EQ(form.username, "trader");
  EXPECT_EQ(form.password, "s3cret");
  EXPECT_EQ(form.url, "https://demo.example");
  EXPECT_EQ(form.gateway, "127.0.0.1:4002");
  EXPECT_EQ(form.client_id, "-7");
  EXPECT_EQ(form.account, "ACC1");
  EXPECT_EQ(form.debug_log, "/tmp/vornix.log");
  EXPECT_TRUE(form.ibkr);
  EXPECT_TRUE(form.allow_live);
  EXPECT_EQ(form.error, "");
  EXPECT_EQ(form.focus, ConfigEditor::Broker);
}

TEST_F(ConfigEditorForm, EmptyStoreAndAbsentValuesGiveEmptyFields) {
  const ConfigEditor form = ConfigEditor::from_config(core::Config{});
  EXPECT_EQ(form.username, "");
  EXPECT_EQ(form.password, "");
  EXPECT_EQ(form.gateway, "");
  // An absent client id gives an empty field, not "0", so it stays distinct from a number that was
  // set.
  EXPECT_EQ(form.client_id, "");
  EXPECT_EQ(form.account, "");
  EXPECT_EQ(form.debug_log, "");
  EXPECT_FALSE(form.ibkr);
  EXPECT_FALSE(form.allow_live);
}

TEST(OrderEntryForm, ResetEmptiesEverythingButTheSide) {
  OrderEntry form{.symbol = "AAPL", .qty = "1", .price = "2", .message = "Sent: 1", .is_sell = false,
                  .is_market = true, .is_gtc = true, .focus = OrderEntry::TimeInForce, .price_typed = true,
                  .priced_symbol = "AAPL"};
  // The argument becomes is_sell; the form starts with false, so a reset that ignored it would be
  // noticed.
  form.reset(true);
  EXPECT_FALSE(form.price_typed);
  EXPECT_EQ(form.priced_symbol, "");
  EXPECT_EQ(form.symbol, "");
  EXPECT_EQ(form.qty, "");
  EXPECT_EQ(form.price, "");
  EXPECT_EQ(form.message, "");
  EXPECT_TRUE(form.is_sell);
  EXPECT_FALSE(form.is_market);
  EXPECT_FALSE(form.is_gtc);
  EXPECT_EQ(form.focus, OrderEntry::Symbol);
}

}  // namespace
}  // namespace vornix::tui
