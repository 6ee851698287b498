#include "vornix/core/credentials.hpp"

#include <keyutils.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "credential_lines.hpp"
#include "file_io.hpp"
#include "keyring.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::core {

namespace {

constexpr std::string_view service_name = "vornix";
constexpr std::string_view kLoadUsernameFailed = "Failed to load username from keyring: ";
constexpr std::string_view kLoadPasswordFailed = "Failed to load password from keyring: ";

// One entry of the store: a "user" key in the chosen keyring, described by
// service and user name, so the same pair always finds the same key.
class Entry {
 public:
  Entry(keyring::Serial ring, std::string_view user)
      : keyring_(ring), description_(std::string(service_name) + ":" + std::string(user)) {}

  keyring::StoreResult<std::string> get_password() const { return keyring::read_user_key(keyring_, description_); }
  keyring::StoreResult<void> set_password(std::string_view value) const {
    return keyring::write_user_key(keyring_, description_, value);
  }

 private:
  keyring::Serial keyring_;
  std::string description_;
};

// The process-wide store. It is created once; only the test override changes
// afterwards, under the exclusive lock, and every entry reads it shared.
class CredentialStore {
 public:
  CredentialStore() : configured_(keyring::keyring_from_text(std::getenv("VORNIX_KEYRING"))) {}

  keyring::StoreResult<Entry> get_entry(std::string_view user) const {
    std::optional<keyring::Serial> chosen;
    {
      std::shared_lock lock(mutex_);
      if (override_) {
        chosen = override_;
      } else if (!configured_) {
        return std::unexpected(configured_.error());
      } else {
        chosen = *configured_;
      }
    }
    // The persistent keyring is looked up on every use: each lookup also
    // restarts the kernel's expiry timer for it.
    auto ring = chosen ? keyring::existing_keyring(*chosen) : keyring::default_keyring(keyctl_get_persistent);
    if (!ring) return std::unexpected(std::move(ring.error()));
    return Entry(*ring, user);
  }

  std::optional<keyring::Serial> replace_override(std::optional<keyring::Serial> serial) {
    std::unique_lock lock(mutex_);
    return std::exchange(override_, serial);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<keyring::Serial> override_;
  keyring::StoreResult<std::optional<keyring::Serial>> configured_;
};

CredentialStore& default_store() {
  static CredentialStore store;
  return store;
}

keyring::StoreResult<std::string> read_entry(std::string_view user) {
  auto entry = default_store().get_entry(user);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return entry->get_password();
}

keyring::StoreResult<void> write_entry(std::string_view user, std::string_view value) {
  auto entry = default_store().get_entry(user);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return entry->set_password(value);
}

}  // namespace

Result<std::pair<std::string, std::string>> load_credentials() {
  auto username = read_entry("username");
  if (!username) return fail(Error::config(std::string(kLoadUsernameFailed) + username.error()));
  auto password = read_entry("password");
  if (!password) return fail(Error::config(std::string(kLoadPasswordFailed) + password.error()));
  return std::pair{std::move(*username), std::move(*password)};
}

bool credentials_need_entering(const Error& error) {
  const std::string_view message = error.message;
  return error.kind == Error::Kind::Config &&
         (message.starts_with(kLoadUsernameFailed) || message.starts_with(kLoadPasswordFailed)) &&
         (message.ends_with(keyring::no_entry_text) || message.ends_with(keyring::not_utf8_text));
}

Result<void> save_credentials(const std::string& username, const std::string& password) {
  if (auto saved = write_entry("username", username); !saved) {
    return fail(Error::config("Failed to save username to keyring: " + saved.error()));
  }
  if (auto saved = write_entry("password", password); !saved) {
    return fail(Error::config("Failed to save password to keyring: " + saved.error()));
  }
  return {};
}

CredentialMigration migrate_credentials(Config& config, const std::filesystem::path& loaded_from) {
  std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
  std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
  if (!username || !password || username->empty() || password->empty()) return {};

  // The file is edited where it was read, whatever bytes its name holds:
  // falling back to the default path would leave the credentials in this one.
  const std::string shown = printable(loaded_from.string());
  const std::string not_removed = "Could not remove the password from " + shown + ": ";
  if (auto stored = save_credentials(*username, *password); !stored) {
    return {.problem = "Could not move the username and password to the key store: " + stored.error().message +
                       "; they stay in " + shown};
  }
  // From here on the key store has them, so the session works whatever the
  // file's fate.
  auto text = read_whole_file(loaded_from);
  if (!text) return {.problem = not_removed + text.error()};
  auto edited = without_credential_lines(*text);
  if (!edited) {
    return {.problem = not_removed + edited.error() +
                       " — the key store has them now; delete username and password from the file by hand"};
  }
  auto written = write_whole_file(loaded_from, *edited);
  if (!written) return {.problem = not_removed + written.error()};
  std::string moved = "Moved the username and password from " + shown + " to the key store";
  if (*written) moved += "; " + **written;
  return {.moved = std::move(moved)};
}

ScopedCredentialKeyring::ScopedCredentialKeyring(std::int32_t keyring_serial)
    : previous_(default_store().replace_override(keyring_serial)) {}

ScopedCredentialKeyring::~ScopedCredentialKeyring() { default_store().replace_override(previous_); }

}  // namespace vornix::core
