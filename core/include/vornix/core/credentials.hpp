#pragma once
// The DXtrade username and password in the Linux kernel key retention
// service: service "vornix", entries "username" and "password". Every failure
// is Error::Config with the store's error text inside.
//
// Where the entries live: keys of type "user" described "vornix:username"
// and "vornix:password" in the user's persistent keyring, which every session
// of the user reaches (another terminal, a new login) and which the kernel
// drops only after some days unused (/proc/sys/kernel/keys/
// persistent_keyring_expiry) or at reboot. On a kernel without persistent
// keyrings they go to the user keyring instead, which lasts until the user's
// last process ends. Kernel keys never survive a reboot; they are never
// written to a file.
//
// VORNIX_KEYRING: the serial number of a keyring to hold the entries instead
// (as printed by `keyctl newring vornix-e2e @s`), read once when the store is
// first used; end-to-end runs use it so that they never touch the user's real
// entries. The process must possess that keyring (reach it from its session),
// and a value that is not a serial number makes every store operation fail.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "vornix/core/config.hpp"
#include "vornix/core/error.hpp"

namespace vornix::core {

Result<std::pair<std::string, std::string>> load_credentials();
Result<void> save_credentials(const std::string& username, const std::string& password);

// Whether a load_credentials failure is one that entering the credentials
// again mends: an entry missing (never stored, or gone with the keyring at
// a reboot) or not text. Not when the store itself cannot be reached.
bool credentials_need_entering(const Error& error);

// What the start-up move of the credentials did, in the user's words; both
// empty when there was nothing to move.
struct CredentialMigration {
  // "Moved the username and password from {path} to the key store", with
  // the file's new mode when it had let other users in.
  std::string moved{};
  // Why the password is still in the file: "Could not remove the password
  // from {path}: {reason}", or the key store's refusal.
  std::string problem{};
};

// Start-up step: takes username and password out of config.broker; when both
// were present and non-empty, stores them and cuts their two lines out of
// the file, keeping every other byte, and leaves the file private (0600). A
// file whose lines cannot be cut out that way is not touched.
CredentialMigration migrate_credentials(Config& config, const std::filesystem::path& loaded_from);

// While alive, points the process-wide store at the keyring with this serial
// number, ahead of VORNIX_KEYRING; on destruction the earlier choice returns.
// Tests keep their entries in a private keyring they create and destroy this
// way. Meant for one at a time, not for nesting across threads.
class ScopedCredentialKeyring {
 public:
  explicit ScopedCredentialKeyring(std::int32_t keyring_serial);
  ~ScopedCredentialKeyring();
  ScopedCredentialKeyring(const ScopedCredentialKeyring&) = delete;
  ScopedCredentialKeyring& operator=(const ScopedCredentialKeyring&) = delete;

 private:
  std::optional<std::int32_t> previous_;
};

}  // namespace vornix::core
