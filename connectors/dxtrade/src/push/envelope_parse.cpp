// Envelope text -> WsEnvelope. The JSON is read by the server's JSON reader
// (json_reader.hpp, with its depth rule) watching the member names, because
// the DOM parser silently keeps the last of two equal member names and the
// envelope must reject them.

#include <cstddef>
#include <optional>
#include <string>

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
// name repeated inside the body is kept. A name is repeated when the object
// being read already holds it: every member before it is in place by then.
class EnvelopeReader : public json::TreeReader {
 public:
  std::optional<std::string> duplicate_in_body;

 protected:
  bool on_open() override {
    if (body_depth_ == 0 && opening_body()) body_depth_ = depth() + 1;
    return true;
  }

  void on_close() override {
    if (depth() < body_depth_) body_depth_ = 0;
  }

  bool on_key(const std::string& name) override {
    if (!container()->contains(name)) return true;
    if (depth() == 1) {
      // Members other than these three are ignored, repeated or not.
      if (name == "type" || name == "accountId" || name == "body") {
        return fail({duplicate_field(name), false});
      }
    } else if (body_depth_ != 0 && !duplicate_in_body) {
      duplicate_in_body = name;
    }
    return true;
  }

 private:
  // True when the array or object now opening is the envelope's body.
  bool opening_body() const {
    if (depth() != 1) return false;
    if (container()->is_object()) return pending_key() == "body";
    return container()->size() == 2;  // [type, accountId, body]
  }

  // How many arrays and objects are open while inside the body, at least
  // (the body's own depth); 0 outside it.
  std::size_t body_depth_ = 0;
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
