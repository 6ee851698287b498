// Short locates: issue, accept and decline. Their progress arrives as
// short-locate push messages; the answers carry nothing the session uses.
#include <fmt/format.h>

#include "responses.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/handle.hpp"

namespace vornix::dxtrade {

using detail::cut;
using detail::successful;

// Success means only that the server answered with a status below 400, not that a locate was
// found. The parameters travel in the query, with the symbol percent-encoded, and the POST body
// stays empty.
core::Result<void> DxTradeHandle::request_short_locate(const std::string& symbol,
                                                       std::int64_t quantity) {
  const std::string url = fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}",
                                      base_url(), net::percent_encode(account_id_or_empty()),
                                      net::percent_encode(symbol), quantity);
  core::debug_line(fmt::format("[sls] POST {}", url));
  auto answer = successful(send("POST", url, std::string()), url);
  if (!answer) {
    core::debug_line(fmt::format("[sls] issue failed: {}", answer.error().message));
    // The failure is wrapped as an HTTP error whatever its kind was, so a transport failure can be
    // told apart only by its message.
    return core::fail(core::Error::http("Short locate issue failed: " + answer.error().message));
  }
  // The answer is written for diagnosis only, cut to 500 characters, and is not returned to the
  // caller.
  core::debug_line(
      fmt::format("[sls] issue response: {}", cut(answer->body, 500)));
  return {};
}

core::Result<void> DxTradeHandle::accept_short_locate(const std::string& locate_id) {
  return decide_short_locate(locate_id, "accept");
}

core::Result<void> DxTradeHandle::decline_short_locate(const std::string& locate_id) {
  return decide_short_locate(locate_id, "decline");
}

// Shared by accept and decline, which differ only in `verb`. It becomes a path segment without
// encoding, so it must be a plain word that is fit for a URL; it also names the action in the log
// line and the error.
core::Result<void> DxTradeHandle::decide_short_locate(const std::string& locate_id,
                                                      std::string_view verb) {
  const std::string url = fmt::format("{}/api/shortlocate/{}?accountId={}&locateId={}", base_url(),
                                      verb, net::percent_encode(account_id_or_empty()),
                                      net::percent_encode(locate_id));
  core::debug_line(fmt::format("[sls] POST {} ({})", url, verb));
  auto answer = successful(send("POST", url, std::string()), url);
  if (!answer) {
    core::debug_line(fmt::format("[sls] {} failed: {}", verb, answer.error().message));
    return core::fail(
        core::Error::http(fmt::format("Short locate {} failed: {}", verb, answer.error().message)));
  }
  return {};
}

}  // namespace vornix::dxtrade
