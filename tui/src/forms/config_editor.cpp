/*
 * Fills the editor's text fields from the configuration and the credential store.
 */
#include "forms/config_editor.hpp"

#include "vornix/core/credentials.hpp"

namespace vornix::tui {

ConfigEditor ConfigEditor::from_config(const core::Config& config) {
  ConfigEditor form;
  if (auto credentials = core::load_credentials()) {
    form.username = std::move(credentials->first);
    form.password = std::move(credentials->second);
  }
  // Optional settings turn into empty text, the form's sign for none: a client_id of 7 becomes
  // "7", an absent one "". The settings of both brokers are copied, whichever is chosen.
  form.url = config.broker.base_url;
  form.gateway = config.broker.gateway_address.value_or("");
  if (config.broker.client_id) form.client_id = std::to_string(*config.broker.client_id);
  form.account = config.account.id.value_or("");
  form.debug_log = config.tui.debug_log.value_or("");
  form.ibkr = config.broker.broker_type == core::BrokerType::Ibkr;
  form.allow_live = config.account.allow_live;
  form.auto_reconnect = config.tui.auto_reconnect;
  return form;
}

}  // namespace vornix::tui
