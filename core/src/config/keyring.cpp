/*
 * Turns the kernel's key service into calls that return a value or a ready error text. A caller
 * first settles on a keyring serial, by default or from configured text that is then checked, and
 * passes it to the read or write of a "user" key found by its description. No state is kept
 * between calls, so each one asks the kernel again and sees the keys as they are now.
 */
#include "keyring.hpp"

#include <keyutils.h>
#include <string.h>  // explicit_bzero

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "utf8.hpp"

namespace vornix::core::keyring {

namespace {
std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

// For failures to obtain the keyring itself; failure() below covers operations on a key inside a
// keyring already obtained.
std::string unreachable(std::string_view error) {
  return "Couldn't access platform secure storage: " + std::string(error);
}
std::string failure(int error_number) {
  return "Platform secure storage failure: " + system_error_text(error_number);
}

// Owns a buffer that libkeyutils allocated; secrets are wiped before release.
class KeyBuffer {
 public:
  KeyBuffer() = default;
  ~KeyBuffer() {
    if (data_ != nullptr) {
      // explicit_bzero is used because a plain memset just before free may be optimised away. It
      // covers size_ bytes, so set_size() has to follow a successful allocation: until then size_
      // is 0 and view() is empty too.
      explicit_bzero(data_, size_);
      std::free(data_);
    }
  }
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  void** slot() { return &data_; }
  void set_size(std::size_t size) { size_ = size; }
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};
}  // namespace

StoreResult<Serial> default_keyring(PersistentKeyringLookup lookup) {
  // A uid of -1 asks for the calling user's own persistent keyring.
  const long persistent = lookup(static_cast<uid_t>(-1), KEY_SPEC_PROCESS_KEYRING);
  if (persistent >= 0) return static_cast<Serial>(persistent);
  if (errno != EOPNOTSUPP) return std::unexpected(unreachable(system_error_text(errno)));
  // The 1 creates the user keyring if it does not exist yet.
  const Serial user = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1);
  if (user < 0) return std::unexpected(unreachable(system_error_text(errno)));
  return user;
}

StoreResult<Serial> existing_keyring(Serial serial) {
  KeyBuffer description;
  const long length = keyctl_describe_alloc(serial, reinterpret_cast<char**>(description.slot()));
  if (length < 0) return std::unexpected(unreachable(system_error_text(errno)));
  description.set_size(static_cast<std::size_t>(length));
  // The description starts with the key type: "keyring;uid;gid;perm;name".
  if (!description.view().starts_with("keyring;")) return std::unexpected(unreachable(system_error_text(ENOTDIR)));
  return serial;
}

StoreResult<std::optional<Serial>> keyring_from_text(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view digits(text);
  Serial serial = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), serial);
  // The number must fill the whole text: "12ab" stops at "a" and is refused, as are " 12" and
  // "3000000000", which overflows 32 bits. A minus sign parses, so the kernel's special negative
  // ids pass.
  if (error != std::errc() || end != digits.data() + digits.size() || serial == 0) {
    return std::unexpected(unreachable("VORNIX_KEYRING is not a keyring serial number: \"" + std::string(digits) + "\""));
  }
  return serial;
}

StoreResult<std::string> read_user_key(Serial keyring, const std::string& description) {
  // The final 0 means the key found is not linked into another keyring.
  const long key = keyctl_search(keyring, "user", description.c_str(), 0);
  if (key < 0) {
    if (errno == ENOKEY) return std::unexpected(std::string(no_entry_text));
    return std::unexpected(failure(errno));
  }
  KeyBuffer value;
  const long length = keyctl_read_alloc(static_cast<Serial>(key), value.slot());
  if (length < 0) {
    // Removed between the search and the read: the same as never stored.
    if (errno == ENOKEY) return std::unexpected(std::string(no_entry_text));
    return std::unexpected(failure(errno));
  }
  value.set_size(static_cast<std::size_t>(length));
  if (!is_valid_utf8(value.view())) return std::unexpected(std::string(not_utf8_text));
  return std::string(value.view());
}

StoreResult<void> write_user_key(Serial keyring, const std::string& description, std::string_view value) {
  // The kernel refuses an empty "user" payload too, but with a bare EINVAL.
  if (value.empty()) return std::unexpected(std::string(empty_secret_text));
  // The payload goes with its length, so the view needs no terminating NUL.
  const key_serial_t key = add_key("user", description.c_str(), value.data(), value.size(), keyring);
  if (key < 0) return std::unexpected(failure(errno));
  return {};
}

}  // namespace vornix::core::keyring
