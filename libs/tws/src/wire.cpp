// Frames of the TWS wire format: the handshake, length-prefixed frames out,
// and the buffer that cuts incoming bytes into frames.

#include <tws/wire.hpp>

#include <algorithm>

namespace tws {

namespace {

// Writes the highest byte first, whatever the machine's own byte order: 300 is 0x12C and goes out
// as 00 00 01 2C.
void put_length(std::string& out, std::uint32_t length) {
  out.push_back(static_cast<char>((length >> 24) & 0xFF));
  out.push_back(static_cast<char>((length >> 16) & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  out.push_back(static_cast<char>(length & 0xFF));
}

// Reads through unsigned char because a plain char may be signed, and a byte from 0x80 up would
// then spread ones over the higher bits.
std::uint32_t get_length(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

}  // namespace

std::string handshake_bytes() {
  std::string out("API", 3);
  out.push_back('\0');
  // The length counts the version text alone; the four bytes of "API" and its NUL stand before it
  // and outside it.
  put_length(out, static_cast<std::uint32_t>(advertised_versions.size()));
  out += advertised_versions;
  return out;
}

// The prefix counts the payload without its own four bytes, as FrameBuffer::next expects on the
// way in.
std::string frame(std::string_view payload) {
  std::string out;
  out.reserve(4 + payload.size());
  put_length(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

// ---------------------------------------------------------------- FrameBuffer

void FrameBuffer::append(std::string_view bytes) {
  // Drops bytes that next() has handed out, either when nothing else is left or once 64 KiB of
  // them have piled up, so that the unread rest isn't moved on each append. This, like a growing
  // buffer, ends the life of views from earlier next() calls.
  if (start_ > 0 && (start_ == data_.size() || start_ >= 65536)) {
    data_.erase(0, start_);
    start_ = 0;
  }
  // Room for the frame being received and no more: growing by doubling could
  // take twice the largest frame.
  if (const auto length = announced_length(); length && *length <= max_payload_size) {
    // For a payload of 1000 bytes at start_ 0 the frame ends at 1004. The larger of this and the
    // size after the append is reserved, since `bytes` may reach into later frames.
    const std::size_t frame_end = start_ + 4 + std::size_t{*length};
    if (frame_end > data_.capacity()) data_.reserve(std::max(frame_end, data_.size() + bytes.size()));
  }
  data_.append(bytes);
}

// Empty until the four prefix bytes are there. The subtraction can't wrap because start_ stays at
// or below data_.size().
std::optional<std::uint32_t> FrameBuffer::announced_length() const {
  if (data_.size() - start_ < 4) return std::nullopt;
  return get_length(data_.data() + start_);
}

// Tells three results apart: an error, no complete frame yet, or a payload. A frame of length 0 is
// a payload with an empty view, not the "not yet" answer.
Result<std::optional<std::string_view>> FrameBuffer::next() {
  const std::size_t available = data_.size() - start_;
  if (available < 4) return std::optional<std::string_view>();
  const std::uint32_t length = get_length(data_.data() + start_);
  // Checked before waiting for the payload. start_ isn't moved, so later calls report the same
  // error.
  if (length > max_payload_size) {
    return fail(Error::make(Error::Kind::Protocol,
                            "TWS announced a message of " + std::to_string(length) +
                                " bytes, above the protocol's maximum of " + std::to_string(max_payload_size) +
                                "; the byte stream cannot be trusted any more"));
  }
  if (available < 4 + std::size_t{length}) return std::optional<std::string_view>();
  std::string_view payload(data_.data() + start_ + 4, length);
  // Moved only for a whole frame; a partial one is looked at again from its prefix after the next
  // append.
  start_ += 4 + std::size_t{length};
  return std::optional<std::string_view>(payload);
}

}  // namespace tws
