#pragma once
// Reads the members of one wire record, given either as a JSON object (by
// name) or as a JSON array (by position). A missing member and JSON null are
// both absent. The first rule violation is kept and every later read is a
// no-op, so a decoder reads all its members and checks once at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/core/error.hpp"
#include "vornix/core/types.hpp"

namespace vornix::dxtrade::types::wire {

using core::Json;

class Members {
 public:
  // `names` are the record's members in their array order.
  Members(const Json& value, std::string_view record, std::span<const std::string_view> names);

  bool ok() const { return !error_; }
  core::Error take_error() { return std::move(*error_); }

  // The member's value, or nullptr when absent or null.
  const Json* find(std::size_t index) const;
  // Like find, but present-as-null is returned too; nullptr only when missing.
  const Json* find_raw(std::size_t index) const;

  void text(std::size_t index, std::optional<std::string>& out);
  void number(std::size_t index, std::optional<double>& out);
  void integer(std::size_t index, std::optional<std::int64_t>& out);
  void boolean(std::size_t index, std::optional<bool>& out);
  void texts(std::size_t index, std::optional<std::vector<std::string>>& out);
  // Any JSON value; a missing member is an error.
  void required_value(std::size_t index, Json& out);

  // Records a failure of a nested decoder for the member.
  void fail_member(std::size_t index, const core::Error& nested);

 private:
  void fail(std::size_t index, std::string_view what);

  const Json* value_;
  std::string_view record_;
  std::span<const std::string_view> names_;
  std::optional<core::Error> error_;
};

// Decodes a JSON array element by element; the first failing element fails
// the whole list. Anything but an array is an error.
template <typename T, typename Decode>
core::Result<std::vector<T>> decode_list(const Json& value, Decode decode_one) {
  if (!value.is_array()) {
    return core::fail(core::Error::json("invalid type: " + std::string(value.type_name()) +
                                        ", expected a sequence"));
  }
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = decode_one(value[i]);
    if (!item) {
      return core::fail(core::Error::json("element " + std::to_string(i) + ": " + item.error().message));
    }
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace vornix::dxtrade::types::wire
