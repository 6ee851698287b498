/*
 * Implements the reader that the record decoders use to take typed members out of one JSON value.
 * Each typed read looks its member up through find, which hides the difference between object and
 * array form and treats null as absent, then checks the type and fills the output. The first
 * failure is stored in error_, and from then on the lookups return nothing, so later reads leave
 * their outputs alone.
 */
#include "wire_members.hpp"

#include <limits>

namespace vornix::dxtrade::types::wire {

// Keeps a pointer to `value` and views of `record` and `names`, so all three must outlive this
// object. An array may be shorter than `names`, its missing tail counting as absent, but not
// longer; an object's unknown members are ignored.
Members::Members(const Json& value, std::string_view record,
                 std::span<const std::string_view> names)
    : value_(&value), record_(record), names_(names) {
  if (value.is_object()) return;
  if (value.is_array()) {
    if (value.size() > names.size()) {
      error_ = core::Error::json("invalid length " + std::to_string(value.size()) + " for " +
                                std::string(record) + ", expected at most " +
                                std::to_string(names.size()) + " elements");
    }
    return;
  }
  error_ = core::Error::json("invalid type: " + std::string(value.type_name()) + ", expected " +
                            std::string(record) + " as an object or an array");
}

// For an object, `index` must be below the number of names, as it isn't checked here. For an
// array, an index past the end means a missing member.
const Json* Members::find_raw(std::size_t index) const {
  if (error_) return nullptr;
  if (value_->is_array()) {
    return index < value_->size() ? &(*value_)[index] : nullptr;
  }
  const auto it = value_->find(names_[index]);
  return it == value_->end() ? nullptr : &*it;
}

const Json* Members::find(std::size_t index) const {
  const Json* v = find_raw(index);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// The member is named from `names_` in the array form too, so the message doesn't depend on how
// the record was sent.
void Members::fail(std::size_t index, std::string_view what) {
  if (error_) return;
  error_ = core::Error::json(std::string(what) + " for `" + std::string(names_[index]) + "` in " +
                            std::string(record_));
}

void Members::fail_member(std::size_t index, const core::Error& nested) {
  fail(index, nested.message);
}

void Members::text(std::size_t index, std::optional<std::string>& out) {
  const Json* v = find(index);
  if (v == nullptr) return;
  if (!v->is_string()) return fail(index, "invalid type: " + std::string(v->type_name()) + ", expected a string");
  out = v->get_ref<const std::string&>();
}

// Whole numbers are accepted as well: 5 is read as 5.0.
void Members::number(std::size_t index, std::optional<double>& out) {
  const Json* v = find(index);
  if (v == nullptr) return;
  if (!v->is_number()) return fail(index, "invalid type: " + std::string(v->type_name()) + ", expected a number");
  out = v->get<double>();
}

void Members::integer(std::size_t index, std::optional<std::int64_t>& out) {
  const Json* v = find(index);
  if (v == nullptr) return;
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values.
  // Without the range check, 9223372036854775808 would turn into a negative number.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(index, "invalid value: " + std::to_string(u) + ", expected a signed 64-bit integer");
    }
    out = static_cast<std::int64_t>(u);
    return;
  }
  if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
    return;
  }
  // A float is refused even when it is whole, such as 5.0, rather than truncated.
  fail(index, "invalid type: " + std::string(v->is_number_float() ? "floating point number" : v->type_name()) +
                  ", expected an integer");
}

void Members::boolean(std::size_t index, std::optional<bool>& out) {
  const Json* v = find(index);
  if (v == nullptr) return;
  if (!v->is_boolean()) return fail(index, "invalid type: " + std::string(v->type_name()) + ", expected a boolean");
  out = v->get<bool>();
}

void Members::texts(std::size_t index, std::optional<std::vector<std::string>>& out) {
  const Json* v = find(index);
  if (v == nullptr) return;
  if (!v->is_array()) return fail(index, "invalid type: " + std::string(v->type_name()) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_string()) {
      return fail(index, "invalid type: " + std::string(item.type_name()) + ", expected a string element");
    }
    items.push_back(item.get_ref<const std::string&>());
  }
  // Assigned only after every element has passed, so a bad element, null included, leaves no
  // partial list behind.
  out = std::move(items);
}

void Members::required_value(std::size_t index, Json& out) {
  if (error_) return;
  const Json* v = find_raw(index);
  // Looks up with find_raw, so a member that is present as null satisfies the requirement and is
  // copied as null.
  if (v == nullptr) return fail(index, "missing member");
  out = *v;
}

}  // namespace vornix::dxtrade::types::wire
