#pragma once
// Helpers for the TWS client's tests: payloads written the way the protocol
// notes write them ("\0" for each NUL), and frames built from field lists.

#include <tws/wire.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tws::testing {

// Text in the notation of the protocol examples: every two-character "\0"
// is one NUL byte ("\00" is a NUL followed by the digit 0).
inline std::string from_notation(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
      out.push_back('\0');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Each field followed by NUL.
inline std::string payload_of(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

// A field list given as "index:value" pairs over `count` fields, the rest empty
// (the notation of the openOrder and contractData examples).
inline std::vector<std::string> sparse_fields(std::size_t count,
                                              const std::vector<std::pair<std::size_t, std::string>>& set) {
  std::vector<std::string> fields(count);
  for (const auto& [index, value] : set) fields.at(index) = value;
  return fields;
}

// The 4-byte prefix as big-endian bytes.
inline std::string length_prefix(std::uint32_t length) {
  std::string out(4, '\0');
  out[0] = static_cast<char>((length >> 24) & 0xFF);
  out[1] = static_cast<char>((length >> 16) & 0xFF);
  out[2] = static_cast<char>((length >> 8) & 0xFF);
  out[3] = static_cast<char>(length & 0xFF);
  return out;
}

}  // namespace tws::testing
