/*
 * Turns broker answers and errors into short status text. failure_text puts the caller's prefix
 * before error_text, which cuts an HTTP message into status, URL and body and lets reason_of find
 * the reason in the body. When a piece is missing, the error's own display text is returned
 * instead, so an unexpected format still shows in full.
 */
#include "keys/answers.hpp"

#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include "session/sent_orders.hpp"

namespace vornix::tui {

namespace {

using Json = nlohmann::json;

// With the last argument false, the parser does not throw: text that is not JSON gives a discarded
// value, which becomes nullopt here.
std::optional<Json> parsed(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string single_spaced(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      // White space is only remembered here and written before the next visible character, so it
      // vanishes at both ends: " a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::string reason_of(std::string_view body) {
  if (const auto json = parsed(body); json && json->is_object()) {
    for (const char* field : {"description", "message", "errorMessage", "error", "reason", "detail"}) {
      const auto found = json->find(field);
      // A field that is missing, empty or not a string passes the search on to the next name:
      // {"message":"","error":"Denied"} gives "Denied".
      if (found != json->end() && found->is_string() && !found->get<std::string>().empty()) {
        return single_spaced(found->get<std::string>());
      }
    }
  }
  return single_spaced(body);
}

}  // namespace

std::string order_answer(std::string_view answer) {
  if (auto id = json_order_id(answer)) return "order " + *id;
  return std::string(answer);
}

std::string error_text(const core::Error& error) {
  const std::string display = error.display();
  if (error.kind != core::Error::Kind::Http) return display;
  // "HTTP {status} from {url}: {body}"
  const std::string_view message = error.message;
  if (!message.starts_with("HTTP ")) return display;
  const std::size_t from = message.find(" from ");
  if (from == std::string_view::npos) return display;
  // The search needs a colon followed by a space, so the colon after a URL's scheme or before its
  // port does not end the URL. The 6 is the length of " from ": in "HTTP 403 from host: Denied" it
  // is found at 8 and the URL starts at 14.
  const std::size_t colon = message.find(": ", from + 6);
  if (colon == std::string_view::npos) return display;
  const std::string_view status = message.substr(0, from);
  const std::string_view url = message.substr(from + 6, colon - from - 6);
  const std::string reason = reason_of(message.substr(colon + 2));
  if (reason.empty()) return display;
  return "HTTP error: " + std::string(status) + ": " + reason + " (from " + std::string(url) + ")";
}

std::string failure_text(std::string_view prefix, const core::Error& error) {
  if (error.kind == core::Error::Kind::OrderStateUnknown) return error.display();
  return std::string(prefix) + error_text(error);
}

}  // namespace vornix::tui
