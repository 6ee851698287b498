// The depth-limited reader of the server's JSON, and the cut forms of server
// text.

#include "json_reader.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <unicode/peer_text.hpp>

#include "text_form.hpp"

namespace vornix::dxtrade::json {

namespace {

constexpr std::string_view cut_mark = " [… cut]";

// Keeps the first `limit` bytes written and then stops the writer: a deep
// value's pretty form grows with depth times size, so it is never built whole.
class BoundedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  struct Full {};

  explicit BoundedOutput(std::size_t limit) : limit_(limit) {}

  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    const std::size_t room = limit_ - text.size();
    text.append(s, std::min(room, length));
    if (length > room) throw Full{};
  }

  std::string text;

 private:
  std::size_t limit_;
};

}  // namespace

bool TreeReader::null() { return place(Json(nullptr)); }
bool TreeReader::boolean(bool v) { return place(Json(v)); }
bool TreeReader::number_integer(number_integer_t v) { return place(Json(v)); }
bool TreeReader::number_unsigned(number_unsigned_t v) { return place(Json(v)); }
bool TreeReader::number_float(number_float_t v, const string_t&) { return place(Json(v)); }
// JSON escapes ("\u202e") make characters that the cleaning of the raw
// answer could not see: every string value is cleaned once more as decoded.
bool TreeReader::string(string_t& v) { return place(Json(unicode::clean_peer_text(v))); }
bool TreeReader::binary(binary_t&) { return fail({"binary values are not JSON", false}); }

bool TreeReader::start_object(std::size_t) { return open(Json::object()); }
bool TreeReader::start_array(std::size_t) { return open(Json::array()); }
bool TreeReader::end_object() { return close(); }
bool TreeReader::end_array() { return close(); }

bool TreeReader::key(string_t& name) {
  if (!on_key(name)) return false;
  levels_.back().pending_key = std::move(name);
  return true;
}

bool TreeReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
  // The parser's message repeats the token it read, which may be the whole
  // rest of a hostile text.
  return fail({quote(ex.what()), false});
}

bool TreeReader::fail(ReadError why) {
  if (!error) error = std::move(why);
  return false;
}

Json* TreeReader::place_slot(Json value) {
  if (levels_.empty()) {
    root = std::move(value);
    return &root;
  }
  Level& level = levels_.back();
  if (level.container->is_array()) {
    level.container->push_back(std::move(value));
    return &level.container->back();
  }
  // A member given twice keeps the later value.
  auto& members = level.container->get_ref<Json::object_t&>();
  return &members.insert_or_assign(std::move(level.pending_key), std::move(value)).first->second;
}

bool TreeReader::place(Json value) {
  place_slot(std::move(value));
  return true;
}

bool TreeReader::open(Json container) {
  if (levels_.size() >= max_depth) return fail({too_deep_message(), true});
  if (!on_open()) return false;
  levels_.push_back(Level{place_slot(std::move(container)), {}});
  return true;
}

bool TreeReader::close() {
  levels_.pop_back();
  on_close();
  return true;
}

std::optional<ReadError> read_into(TreeReader& reader, std::string_view text) {
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return ReadError{quote(e.what()), false};
  }
  if (!parsed) return reader.error.value_or(ReadError{"invalid JSON", false});
  return std::nullopt;
}

std::expected<Json, ReadError> read(std::string_view text) {
  TreeReader reader;
  if (auto failed = read_into(reader, text)) return std::unexpected(std::move(*failed));
  return std::move(reader.root);
}

std::string too_deep_message() {
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

std::string quote(std::string_view text) {
  const std::string_view kept = types::text::first_chars(text, max_quoted_chars);
  if (kept.size() == text.size()) return std::string(text);
  std::string out(kept);
  out.append(cut_mark);
  return out;
}

std::string quote_dump(const Json& value, int indent) {
  // A UTF-8 character is at most four bytes: this many bytes always hold
  // more characters than are kept, so quote() sees whether the text was cut.
  constexpr std::size_t limit = 4 * max_quoted_chars + 4;
  auto output = std::make_shared<BoundedOutput>(limit);
  nlohmann::detail::serializer<Json> writer(output, ' ');
  try {
    if (indent >= 0) {
      writer.dump(value, true, false, static_cast<unsigned int>(indent));
    } else {
      writer.dump(value, false, false, 0);
    }
  } catch (const BoundedOutput::Full&) {
    // The kept part is all that is needed.
  }
  return quote(output->text);
}

}  // namespace vornix::dxtrade::json
