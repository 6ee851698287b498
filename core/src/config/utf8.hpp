#pragma once
// Strict UTF-8 check shared by the configuration reader and the credential
// store: both refuse bytes that are not text rather than guess an encoding.

#include <string_view>

namespace vornix::core {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogate
// code points, nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vornix::core
