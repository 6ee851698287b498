#pragma once
// How JSON values and raw text appear inside "[ws]" diagnostic lines.

#include <cstddef>
#include <string>
#include <string_view>

#include "vornix/core/types.hpp"

namespace vornix::dxtrade::types::text {

// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown on.
std::string compact_json(const core::Json& value);

// The first `count` characters (UTF-8 code points) of `text`.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace vornix::dxtrade::types::text
