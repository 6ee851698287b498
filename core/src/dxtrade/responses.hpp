#pragma once
// Small helpers shared by the REST requests of the connector.

#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/net/http.hpp"

namespace vornix::dxtrade::detail {

// A transport failure stays as it is; a status of 400 or above becomes
// Error::http("HTTP {status} from {url}: {body}").
inline core::Result<net::HttpResponse> successful(core::Result<net::HttpResponse> response) {
  if (!response) return response;
  return net::require_success(std::move(*response));
}

// The body of a successful answer.
inline core::Result<std::string> answer_text(core::Result<net::HttpResponse> response) {
  auto ok = successful(std::move(response));
  if (!ok) return core::fail(std::move(ok.error()));
  return std::move(ok->body);
}

// Diagnostic lines quote answers only up to a length.
inline std::string_view cut(std::string_view text, std::size_t length) {
  return text.substr(0, length);
}

}  // namespace vornix::dxtrade::detail
