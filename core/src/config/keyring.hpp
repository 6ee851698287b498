#pragma once
// The kernel key retention service under the credential store: choosing the
// keyring that holds the entries, and reading and writing one key of type
// "user" in it. Failures are the store's error texts, ready to be embedded
// in the callers' messages.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vornix::core::keyring {

using Serial = std::int32_t;
template <typename T>
using StoreResult = std::expected<T, std::string>;

inline constexpr std::string_view no_entry_text = "No matching entry found in secure storage";
inline constexpr std::string_view not_utf8_text = "Data is not UTF-8 encoded";
inline constexpr std::string_view empty_secret_text = "Attribute secret is invalid: cannot be empty";

// Same shape as keyctl_get_persistent(3): find the user's persistent keyring
// and link it into another keyring. Replaceable so that the fallback for
// kernels without persistent keyrings can be exercised.
using PersistentKeyringLookup = long (*)(uid_t uid, Serial link_into);

// The user's persistent keyring, which outlives logins and is shared by all
// of the user's sessions. It is linked into this process's keyring because
// its keys grant their rights only to processes that possess them. A kernel
// without persistent keyrings (EOPNOTSUPP) gives the user keyring instead.
StoreResult<Serial> default_keyring(PersistentKeyringLookup lookup);

// The keyring with this serial number, checked to exist and to be a keyring.
StoreResult<Serial> existing_keyring(Serial serial);

// The value of VORNIX_KEYRING: unset or empty means "not configured"; a
// decimal 32-bit serial number other than 0 is taken; anything else is an
// error, never a silent switch to the user's real keyring.
StoreResult<std::optional<Serial>> keyring_from_text(const char* text);

// The value of the "user" key with this description directly or indirectly
// in the keyring.
StoreResult<std::string> read_user_key(Serial keyring, const std::string& description);

// Creates the key in the keyring or replaces the value of the one there.
StoreResult<void> write_user_key(Serial keyring, const std::string& description, std::string_view value);

}  // namespace vornix::core::keyring
