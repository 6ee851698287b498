#pragma once
// Cutting the credentials out of the configuration file as the user wrote
// it: the `username` and `password` lines of the [broker] table go, every
// other byte (comments, order, blank lines, line ends) stays.

#include <expected>
#include <string>
#include <string_view>

namespace vornix::core {

// The text without the lines that hold broker.username and broker.password.
// Each must be a line of its own, `key = "value"` with an optional comment
// after it, the key bare or simply quoted and the value a string of any of
// TOML's four kinds on that one line. Anything else (an inline [broker]
// table, a dotted key such as `broker.password = …`, a value over several
// lines, a key with escapes) is not edited: the error says which key and
// why, and names no value.
std::expected<std::string, std::string> without_credential_lines(std::string_view text);

}  // namespace vornix::core
