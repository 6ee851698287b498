#pragma once
// Decoders of the REST answers' bodies, apart from the requests that fetch
// them, so that any text a server may send can be tried on them directly.
// None of them throws.

#include <string_view>
#include <vector>

#include "vornix/core/error.hpp"
#include "vornix/core/types.hpp"

namespace vornix::dxtrade::answers {

// The login answer: succeeds only when /loginInfoTO/successful is the JSON
// literal true; otherwise Error::login("Login failed: {pretty sorted answer}").
// Text that is not one JSON value: Error::io("Failed to read JSON: ...").
core::Result<void> decode_login(std::string_view body);

// The symbol search answer {"suggests":[{id, name, description, type}, ...]};
// unknown members ignored.
core::Result<std::vector<core::SymbolSuggest>> decode_suggestions(std::string_view body);

// The instrument description answer.
core::Result<core::Instrument> decode_instrument(std::string_view body);

}  // namespace vornix::dxtrade::answers
