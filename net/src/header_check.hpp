#pragma once
// The one check both clients make before a header goes on the wire.

#include <optional>
#include <string>

#include "vornix/net/http.hpp"

namespace vornix::net {

// Header names are tokens and values carry no line breaks or NUL: nothing
// from a caller can add a header or split the request. Describes the first
// fault, or absent when the header may be sent.
std::optional<std::string> header_problem(const Header& header);

}  // namespace vornix::net
