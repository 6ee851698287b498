#include "shared_text.hpp"

#include <functional>
#include <mutex>
#include <unordered_set>

namespace vornix::tui {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Nodes of an unordered_set never move, so the pointers handed out stay valid.
struct TextPool {
  std::mutex mutex;
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

TextPool& pool() {
  // Never destroyed: records of static lifetime may still point into it.
  static TextPool* const instance = new TextPool;
  return *instance;
}

}  // namespace

SharedText::SharedText(std::string_view text) {
  TextPool& texts = pool();
  const std::lock_guard lock(texts.mutex);
  auto found = texts.texts.find(text);
  if (found == texts.texts.end()) found = texts.texts.emplace(text).first;
  text_ = &*found;
}

SharedText::SharedText(const std::optional<std::string>& text) {
  if (text) *this = SharedText(std::string_view(*text));
}

}  // namespace vornix::tui
