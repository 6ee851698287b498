#pragma once
// Small helpers shared by the REST requests of the connector.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/json_reader.hpp"
#include "vornix/core/error.hpp"
#include "vornix/net/http.hpp"

namespace vornix::dxtrade::detail {

// A transport failure stays as it is; a status of 400 or above becomes
// Error::http("HTTP {status} from {url}: {body}") with the URL as requested
// (the HTTP library's final URL may differ in form, e.g. a "/" added) and a
// long body cut to its start.
inline core::Result<net::HttpResponse> successful(core::Result<net::HttpResponse> response,
                                                 const std::string& request_url) {
  if (!response) return response;
  if (response->status >= 400) {
    return core::fail(core::Error::http(fmt::format("HTTP {} from {}: {}", response->status,
                                                    request_url, json::quote(response->body))));
  }
  return response;
}

// The body of a successful answer.
inline core::Result<std::string> answer_text(core::Result<net::HttpResponse> response,
                                             const std::string& request_url) {
  auto ok = successful(std::move(response), request_url);
  if (!ok) return core::fail(std::move(ok.error()));
  return std::move(ok->body);
}

// Diagnostic lines quote answers only up to a length.
inline std::string_view cut(std::string_view text, std::size_t length) {
  return text.substr(0, length);
}

}  // namespace vornix::dxtrade::detail
