// Envelope text -> WsEnvelope. The JSON is read by the server's JSON reader
// (json_reader.hpp, with its depth rule) watching the member names, because
// the DOM parser silently keeps the last of two equal member names and the
// envelope must reject them.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "../json/json_reader.hpp"
#include "vornix/dxtrade/envelope.hpp"

namespace vornix::dxtrade::types {

namespace {

std::string duplicate_field(const std::string& name) {
  std::string why = "duplicate field `";
  why.append(name).push_back('`');
  return why;
}

// The server's JSON reader, watching the member names: a repeated "type",
// "accountId" or "body" of the envelope itself is refused, and the first
// name repeated inside the body is kept.
class EnvelopeReader : public json::TreeReader {
 public:
  std::optional<std::string> duplicate_in_body;

 protected:
  bool on_open() override {
    levels_.push_back(Level{placing_into_body(), {}});
    return true;
  }

  void on_close() override { levels_.pop_back(); }

  bool on_key(const std::string& name) override {
    Level& level = levels_.back();
    if (!level.keys.insert(name)) {
      if (levels_.size() == 1) {
        // Members other than these three are ignored, repeated or not.
        if (name == "type" || name == "accountId" || name == "body") {
          return fail({duplicate_field(name), false});
        }
      } else if (level.in_body && !duplicate_in_body) {
        duplicate_in_body = name;
      }
    }
    return true;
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

  // One open array or object, beside the reader's own.
  struct Level {
    bool in_body;
    SeenNames keys;
  };

  // True when the array or object now opening is the envelope's body (or inside it).
  bool placing_into_body() const {
    if (levels_.empty()) return false;
    const Level& level = levels_.back();
    if (level.in_body) return true;
    if (levels_.size() != 1) return false;
    if (container()->is_object()) return pending_key() == "body";
    return container()->size() == 2;  // [type, accountId, body]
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
  if (auto failed = json::read_into(reader, text)) return core::fail(core::Error::json(std::move(failed->message)));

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
