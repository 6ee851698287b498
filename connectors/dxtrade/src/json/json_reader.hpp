#pragma once
// JSON from the server, read and written back within bounds. Every text the
// platform sends (push frames and REST answers alike) is read with one depth
// limit: later steps (decoding, writing back) recurse, and a hostile answer of
// a million "[" must not exhaust the stack. Text quoted from the server in
// error messages and diagnostics is cut to a bounded length.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/core/types.hpp"

namespace vornix::dxtrade::json {

using Json = core::Json;

// The deepest nesting of arrays and objects accepted from the server.
inline constexpr std::size_t max_depth = 128;

// At most this many characters of a server's text go into one message.
inline constexpr std::size_t max_quoted_chars = 2000;

struct ReadError {
  std::string message;  // the reader's description, already cut to size
  bool too_deep = false;
};

// The one reader of the server's JSON: a SAX handler that builds the tree
// under the depth rule (nlohmann's own parser builds its tree without a depth
// limit). A reader that must watch the structure as it arrives (the push
// envelope refuses repeated member names) derives from it and overrides the
// hooks.
class TreeReader : public nlohmann::json_sax<Json> {
 public:
  // Room for the usual depth of the platform's messages from the start.
  TreeReader() { levels_.reserve(8); }

  Json root;
  std::optional<ReadError> error;

  bool null() override;
  bool boolean(bool v) override;
  bool number_integer(number_integer_t v) override;
  bool number_unsigned(number_unsigned_t v) override;
  bool number_float(number_float_t v, const string_t&) override;
  bool string(string_t& v) override;
  bool binary(binary_t&) override;
  bool start_object(std::size_t) override;
  bool start_array(std::size_t) override;
  bool end_object() override;
  bool end_array() override;
  bool key(string_t& name) override;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override;

 protected:
  // An array or object is about to open inside container() (under
  // pending_key() when that is an object); false stops the reading.
  virtual bool on_open() { return true; }
  virtual void on_close() {}
  // A member name of the innermost object; false stops the reading.
  virtual bool on_key(const std::string& /*name*/) { return true; }

  // Keeps the first reason the reading stopped; always false.
  bool fail(ReadError why);
  // The arrays and objects open now (0 at the top).
  std::size_t depth() const { return levels_.size(); }
  // The innermost open array or object, or nullptr at the top.
  const Json* container() const { return levels_.empty() ? nullptr : levels_.back().container; }
  const std::string& pending_key() const { return levels_.back().pending_key; }

 private:
  struct Level {
    Json* container;
    std::string pending_key;
  };

  Json* place_slot(Json value);
  bool place(Json value);
  bool open(Json container);
  bool close();

  std::vector<Level> levels_;
};

// Reads text with reader: exactly one JSON value, only white space after it.
// The reason it failed, or nothing (the value is then reader.root).
std::optional<ReadError> read_into(TreeReader& reader, std::string_view text);

// Exactly one JSON value; only white space may follow. Nested deeper than
// max_depth fails with too_deep set. A member given twice keeps the later value.
std::expected<Json, ReadError> read(std::string_view text);

// The reader's message for a value nested too deep.
std::string too_deep_message();

// `text` itself when it has at most max_quoted_chars characters (UTF-8 code
// points), else its first max_quoted_chars characters and a cut mark.
std::string quote(std::string_view text);

// value.dump(indent) cut like quote(), without ever writing more than the
// part that is kept. Throws what dump throws (invalid UTF-8 in a string).
std::string quote_dump(const Json& value, int indent);

}  // namespace vornix::dxtrade::json
