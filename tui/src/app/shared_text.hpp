#pragma once
// A text that many records hold with the same value (an instrument, a side,
// a status), stored once for the whole process and held by each record as a
// pointer: 8 bytes instead of a string of its own.
//
// The texts are never freed: keep to values of which there are few (symbols,
// sides, order types, statuses), never ids or times, of which every order
// brings new ones. Safe to make on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vornix::tui {

class SharedText {
 public:
  SharedText() = default;  // absent
  SharedText(std::nullopt_t) {}
  explicit SharedText(std::string_view text);
  explicit SharedText(const char* text) : SharedText(std::string_view(text)) {}
  explicit SharedText(const std::optional<std::string>& text);

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_; }
  std::string value_or(std::string_view fallback) const { return text_ ? *text_ : std::string(fallback); }
  std::optional<std::string> optional() const {
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }

  // Equal values share their text, so the pointers compare.
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
  // Absent equals no text, as an absent optional would.
  friend bool operator==(const SharedText& a, std::string_view b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a == std::string_view(b); }

 private:
  const std::string* text_ = nullptr;
};

}  // namespace vornix::tui
