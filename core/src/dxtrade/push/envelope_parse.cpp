// Envelope text -> WsEnvelope. The JSON is read with a SAX handler of our own
// because the DOM parser silently keeps the last of two equal member names,
// and the envelope must reject them. The handler also caps the nesting depth:
// later steps (decoding, dumping) recurse, and a hostile frame of a million
// "[" must not exhaust the stack. It shares its limit with every other
// reader of the server's JSON.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "json_reader.hpp"
#include "vornix/dxtrade/envelope.hpp"

namespace vornix::dxtrade::types {

namespace {

std::string duplicate_field(const std::string& name) {
  std::string why = "duplicate field `";
  why.append(name).push_back('`');
  return why;
}

class EnvelopeReader : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::optional<std::string> error;
  std::optional<std::string> duplicate_in_body;

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool v) override { return place(Json(v)); }
  bool number_integer(number_integer_t v) override { return place(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return place(Json(v)); }
  bool string(string_t& v) override { return place(Json(std::move(v))); }
  bool binary(binary_t&) override { return reject("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Level& level = levels_.back();
    if (!level.keys.insert(name)) {
      if (levels_.size() == 1) {
        // Members other than these three are ignored, repeated or not.
        if (name == "type" || name == "accountId" || name == "body") {
          return reject(duplicate_field(name));
        }
      } else if (level.in_body && !duplicate_in_body) {
        duplicate_in_body = name;
      }
    }
    level.pending_key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // The parser's message repeats the token it read, which may be the
    // whole rest of a hostile frame.
    if (!error) error = json::quote(ex.what());
    return false;
  }

 private:
  // Member names seen in one object. Objects on this channel are small, so
  // a linear scan beats hashing until an object grows large.
  class SeenNames {
   public:
    bool insert(const std::string& name) {
      if (!large_.empty()) return large_.insert(name).second;
      for (const std::string& seen : small_) {
        if (seen == name) return false;
      }
      small_.push_back(name);
      if (small_.size() > 16) {
        large_.insert(small_.begin(), small_.end());
        small_.clear();
      }
      return true;
    }

   private:
    std::vector<std::string> small_;
    std::unordered_set<std::string> large_;
  };

  struct Level {
    Json* container;
    bool in_body;
    SeenNames keys;
    std::string pending_key;
  };

  bool reject(std::string why) {
    if (!error) error = std::move(why);
    return false;
  }

  // True when the value now being placed is the envelope's body (or inside it).
  bool placing_into_body() const {
    if (levels_.empty()) return false;
    const Level& level = levels_.back();
    if (level.in_body) return true;
    if (levels_.size() != 1) return false;
    if (level.container->is_object()) return level.pending_key == "body";
    return level.container->size() == 2;  // [type, accountId, body]
  }

  Json* place_slot(Json value) {
    if (levels_.empty()) {
      root = std::move(value);
      return &root;
    }
    Level& level = levels_.back();
    if (level.container->is_array()) {
      level.container->push_back(std::move(value));
      return &level.container->back();
    }
    Json& slot = (*level.container)[level.pending_key];
    slot = std::move(value);
    return &slot;
  }

  bool place(Json value) {
    place_slot(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (levels_.size() >= json::max_depth) return reject("recursion limit exceeded");
    const bool in_body = placing_into_body();
    Json* slot = place_slot(std::move(container));
    levels_.push_back(Level{slot, in_body, {}, {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  std::vector<Level> levels_;
};

core::Result<WsEnvelope> from_object(Json& root) {
  WsEnvelope envelope;
  const auto type = root.find("type");
  if (type == root.end()) return core::fail(core::Error::json("missing field `type`"));
  if (!type->is_string()) {
    return core::fail(core::Error::json("invalid type: " + std::string(type->type_name()) +
                                        ", expected a string for `type`"));
  }
  envelope.type = std::move(type->get_ref<std::string&>());
  if (const auto id = root.find("accountId"); id != root.end()) envelope.account_id = std::move(*id);
  if (const auto body = root.find("body"); body != root.end()) envelope.body = std::move(*body);
  return envelope;
}

core::Result<WsEnvelope> from_array(Json& root) {
  if (root.empty()) return core::fail(core::Error::json("invalid length 0, expected an envelope of 1 to 3 elements"));
  if (root.size() > 3) {
    return core::fail(core::Error::json("invalid length " + std::to_string(root.size()) +
                                        ", expected an envelope of 1 to 3 elements"));
  }
  if (!root[0].is_string()) {
    return core::fail(core::Error::json("invalid type: " + std::string(root[0].type_name()) +
                                        ", expected a string for `type`"));
  }
  WsEnvelope envelope;
  envelope.type = std::move(root[0].get_ref<std::string&>());
  if (root.size() > 1) envelope.account_id = std::move(root[1]);
  if (root.size() > 2) envelope.body = std::move(root[2]);
  return envelope;
}

}  // namespace

core::Result<WsEnvelope> WsEnvelope::parse(std::string_view text) {
  EnvelopeReader reader;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return core::fail(core::Error::json(json::quote(e.what())));
  }
  if (!parsed) return core::fail(core::Error::json(reader.error.value_or("invalid JSON")));

  Json& root = reader.root;
  core::Result<WsEnvelope> envelope =
      root.is_object()  ? from_object(root)
      : root.is_array() ? from_array(root)
                        : core::fail(core::Error::json("invalid type: " + std::string(root.type_name()) +
                                                       ", expected an envelope object or array"));
  if (envelope) envelope->duplicate_in_body = std::move(reader.duplicate_in_body);
  return envelope;
}

}  // namespace vornix::dxtrade::types
