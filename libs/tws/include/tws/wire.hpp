#pragma once
// The TWS API wire format at server version 193: the opening handshake,
// length-prefixed frames and NUL-terminated text fields.
//
// A frame is a 4-byte big-endian payload length and the payload; the payload
// is a run of fields, each ended by one NUL byte (the last one too). Every
// value travels as text: integers in decimal, booleans as 0/1, doubles in the
// shortest text that reads back to the same value (locale-independent), +inf
// as "Infinity", an unset value usually as the empty field.
//
// FieldWriter builds an outgoing frame and refuses text that would break it
// (a NUL byte would end the field early and shift every later one).
// FrameBuffer cuts whole frames out of the byte stream and never holds more
// than one frame of the protocol's maximum size. FieldReader walks one
// payload, never past its end, and decodes with the incoming rules: empty is
// 0 for plain numbers, the max-int and max-double sentinels are "unset" for
// the optional kinds, and text that is not a number is an error, as is a
// number its kind cannot hold (an int beyond 32 bits, "1e400", "1e-400").

#include <tws/error.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tws {

// The server versions this client speaks: it advertises exactly this range and
// decodes every layout as of version 193.
inline constexpr int min_server_version = 100;
inline constexpr int max_server_version = 193;
inline constexpr std::string_view advertised_versions = "v100..193";

// Largest payload accepted; a longer length prefix is a fatal framing error.
inline constexpr std::uint32_t max_payload_size = 0xFFFFFF;

// The sentinels TWS and the official clients use for "no value".
inline constexpr int unset_int = std::numeric_limits<int>::max();
inline constexpr double unset_double = std::numeric_limits<double>::max();

// "API\0", then the advertised range as a length-prefixed block without NUL.
std::string handshake_bytes();

// The 4-byte big-endian length prefix followed by the payload.
std::string frame(std::string_view payload);

// Builds one outgoing frame field by field.
class FieldWriter {
 public:
  // A text field. Only printable ASCII, TAB, LF and CR may travel: anything
  // else (above all a NUL byte) makes finish() fail; `what` names the field in
  // that error.
  FieldWriter& text(std::string_view value, std::string_view what = "text");
  FieldWriter& integer(long long value);
  FieldWriter& boolean(bool value);  // "1" / "0"
  // Shortest round-trip text ("150.25", "100", "1.7976931348623157e+308"),
  // "Infinity" / "-Infinity" for infinities.
  FieldWriter& number(double value);
  FieldWriter& optional_number(std::optional<double> value);  // unset: empty field
  FieldWriter& optional_integer(std::optional<int> value);    // unset: empty field
  FieldWriter& empty();                                       // the empty field

  std::size_t field_count() const { return fields_; }

  // The whole frame (length prefix included), or the first text field's error.
  Result<std::string> finish() const;
  // The payload alone (no length prefix), or the first text field's error.
  Result<std::string> payload() const;

 private:
  std::string payload_;
  std::size_t fields_ = 0;
  std::optional<Error> error_;
};

// Why a text cannot travel in a field, if it cannot: a NUL byte or a byte
// outside printable ASCII (TAB, LF and CR allowed). `what` names the field.
std::optional<Error> check_outgoing_text(std::string_view value, std::string_view what);

// Cuts whole frames from the incoming byte stream.
class FrameBuffer {
 public:
  // Adds bytes read from the socket.
  void append(std::string_view bytes);

  // The next whole frame's payload, valid until the next append() or next();
  // std::nullopt while the frame is incomplete; an error when a length prefix
  // exceeds max_payload_size (the stream can no longer be trusted: close it).
  Result<std::optional<std::string_view>> next();

  // Bytes held that do not yet make a whole frame.
  std::size_t pending() const { return data_.size() - start_; }
  // Length announced by the incomplete frame at the front, if its prefix has arrived.
  std::optional<std::uint32_t> announced_length() const;

 private:
  std::string data_;
  std::size_t start_ = 0;  // first byte not yet handed out
};

// Walks the fields of one payload. A failure (too few fields, text where a
// number belongs) is remembered: later reads return defaults, and ok() /
// error() tell the caller whether the message decoded.
class FieldReader {
 public:
  explicit FieldReader(std::string_view payload);
  FieldReader(std::string&&) = delete;  // the reader keeps a view: the payload must outlive it

  // Raw bytes of the next field.
  std::string_view view();
  // Text, cleaned as every peer's text is (unicode::clean_peer_text: invalid
  // UTF-8 replaced by U+FFFD, controls and format characters removed).
  std::string text();
  // Text whose non-ASCII characters TWS wrote as \uXXXX escapes (errMsg texts,
  // longName): escapes decoded to UTF-8, then cleaned as text() is.
  std::string escaped_text();
  int int_value();                        // empty: 0
  long long long_value();                 // empty: 0
  bool bool_value();                      // empty: false; non-zero: true
  double double_value();                  // empty and max-double: 0
  std::optional<int> optional_int();      // empty and max-int: unset
  std::optional<double> optional_double();  // empty and max-double: unset; "Infinity" kept
  // A quantity: empty, the max-int, max-long and min-long texts and max-double
  // are unset.
  std::optional<double> decimal();
  void skip(std::size_t count = 1);

  // Fields not yet read.
  std::size_t remaining() const;
  bool at_end() const { return remaining() == 0; }
  // Index of the next field (0 = message id).
  std::size_t index() const { return index_; }

  bool ok() const { return !error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }
  // Records a failure found by the caller (e.g. an unknown condition type).
  void fail(std::string message);

 private:
  std::optional<std::string_view> raw();
  void fail_number(std::string_view field, const char* kind, std::errc why);

  std::string_view rest_;
  std::size_t index_ = 0;
  std::optional<Error> error_;
};

// The fields of a payload as separate texts (the trailing empty piece after
// the last NUL dropped). For tests and request logs.
std::vector<std::string> split_fields(std::string_view payload);

// Decodes \uXXXX escapes (surrogate pairs joined) into UTF-8; a malformed
// escape stays as written.
std::string decode_unicode_escapes(std::string_view text);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace tws
