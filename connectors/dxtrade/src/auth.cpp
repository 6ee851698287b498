/*
 * Logs a DXtrade session in over REST and selects its account. A caller runs fetch_login_page,
 * login and switch_account in that order with the same CookieJar: each merges the cookies of its
 * response, and the later two send what the jar holds by then. The token scraped from the login
 * page goes back to the caller, who passes it to switch_account; login sends none. Whether a login
 * succeeded is decided from the answer's body in decode_login, which needs no client.
 */
#include "vornix/dxtrade/auth.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "answers.hpp"
#include "json/json_reader.hpp"
#include "responses.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::dxtrade::auth {

namespace {
using Json = nlohmann::json;

// True only for the JSON literal true at /loginInfoTO/successful.
bool login_succeeded(const Json& answer) {
  if (!answer.is_object()) return false;
  const auto info = answer.find("loginInfoTO");
  if (info == answer.end() || !info->is_object()) return false;
  const auto successful = info->find("successful");
  // is_boolean() comes first because get<bool>() throws on any other type, and decode_login calls
  // this outside its try. The string "true" or the number 1 therefore counts as a failed login.
  return successful != info->end() && successful->is_boolean() && successful->get<bool>();
}
}  // namespace

std::string scrape_csrf_token(std::string_view login_page) {
  constexpr std::string_view name_marker = R"(name="csrf")";
  constexpr std::string_view content_marker = R"(content=")";
  const auto name = login_page.find(name_marker);
  if (name == std::string_view::npos) return {};
  // The search for content starts after the name marker, so name="csrf" content="ab12" gives ab12.
  // A missing marker or closing quote gives an empty token, not an error.
  const auto rest = login_page.substr(name + name_marker.size());
  const auto content = rest.find(content_marker);
  if (content == std::string_view::npos) return {};
  const auto value = rest.substr(content + content_marker.size());
  const auto end = value.find('"');
  if (end == std::string_view::npos) return {};
  return std::string(value.substr(0, end));
}

core::Result<std::string> fetch_login_page(net::HttpClient& client, const std::string& base_url,
                                           CookieJar& cookies) {
  auto response = detail::successful(client.send("GET", base_url, document_headers()), base_url);
  if (!response) return core::fail(std::move(response.error()));
  cookies.merge_from_response(*response);
  return scrape_csrf_token(response->body);
}

core::Result<void> login(net::HttpClient& client, const std::string& base_url,
                         const std::string& username, const std::string& password,
                         CookieJar& cookies) {
  std::string body;
  try {
    // nlohmann's objects keep their keys sorted: password, then username.
    body = Json{{"password", password}, {"username", username}}.dump();
  } catch (const Json::exception& error) {
    // dump() throws when the username or password is not valid UTF-8; nothing has been sent by
    // then.
    return core::fail(core::Error::json(error.what()));
  }
  const std::string url = base_url + "/api/auth/login";
  auto response = detail::successful(
      client.send("POST", url, script_headers(base_url, cookies.to_header_string(), {}, {}),
                  std::move(body)),
      url);
  if (!response) return core::fail(std::move(response.error()));
  // Merged before the body is judged, so the jar keeps these cookies even when decode_login
  // reports a failure.
  cookies.merge_from_response(*response);

  return answers::decode_login(response->body);
}

core::Result<void> switch_account(net::HttpClient& client, const std::string& base_url,
                                  const std::string& csrf_token, const std::string& account_id,
                                  CookieJar& cookies) {
  const std::string url =
      base_url + "/api/accounts/switch?accountId=" + net::percent_encode(account_id);
  // Not passed through detail::successful as in the other requests, so an error status is handled
  // here: a 403 is written as a diagnostic line and the call still succeeds.
  auto response = client.send(
      "POST", url, script_headers(base_url, cookies.to_header_string(), csrf_token, {}));
  if (!response) return core::fail(std::move(response.error()));
  cookies.merge_from_response(*response);
  if (response->status >= 400) {
    // The server keeps the session usable after a refused switch; the user
    // still needs to know, whatever the debug switch says.
    core::diagnostic_line(fmt::format("[auth] switch_account got {} for account {}: {}",
                                      response->status, account_id, json::quote(response->body)));
  }
  return {};
}

}  // namespace vornix::dxtrade::auth

namespace vornix::dxtrade::answers {

core::Result<void> decode_login(std::string_view body) {
  auto answer = json::read(body);
  if (!answer) {
    // An answer nested too deeply is reported as a login error, other unreadable text as an io
    // error.
    if (answer.error().too_deep) {
      return core::fail(core::Error::login("Login failed: the answer is " + answer.error().message));
    }
    return core::fail(core::Error::io(fmt::format("Failed to read JSON: {}", answer.error().message)));
  }
  if (auth::login_succeeded(*answer)) return {};
  std::string pretty;
  try {
    pretty = json::quote_dump(*answer, 2);
  } catch (const nlohmann::json::exception& error) {
    return core::fail(core::Error::json(error.what()));
  }
  return core::fail(core::Error::login("Login failed: " + pretty));
}

}  // namespace vornix::dxtrade::answers
