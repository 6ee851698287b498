#pragma once
// Debug forms of values for the bracket-tagged diagnostic lines ("[state]",
// "[ws]", ...): optional values print as Some(...) or None, texts in double
// quotes, numbers with at least one decimal.
//
//   debug_form::text("a\"b")                    -> "a\"b"       (quoted, escaped)
//   debug_form::optional_text("x") / nullopt    -> Some("x") / None
//   debug_form::number(1.5) / 3.0 / NaN         -> 1.5 / 3.0 / NaN
//   debug_form::optional_number(3.0) / nullopt  -> Some(3.0) / None
//   debug_form::boolean(true)                   -> true
//   debug_form::optional_boolean(false)         -> Some(false)
//   debug_form::text_list({"a", "b"})           -> ["a", "b"]
//   debug_form::optional_text_map({{"k","v"}})  -> Some({"k": "v"})  (pairs in key order)
//
// Quotes and backslashes are escaped; so are control characters (\n, \r,
// \t, \u{1b}), so that one diagnostic line always stays one line.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornix::core::debug_form {

std::string text(std::string_view value);
std::string optional_text(const std::optional<std::string>& value);

std::string number(double value);
std::string optional_number(std::optional<double> value);

std::string boolean(bool value);
std::string optional_boolean(std::optional<bool> value);

std::string text_list(const std::vector<std::string>& values);

std::string text_map(const std::map<std::string, std::string>& values);
std::string optional_text_map(const std::optional<std::map<std::string, std::string>>& values);

}  // namespace vornix::core::debug_form
