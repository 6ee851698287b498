#include "credential_lines.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <toml++/toml.h>

namespace vornix::core {

namespace {

constexpr std::array<std::string_view, 2> kCredentialKeys = {"username", "password"};

// One line of the text: where it starts, and where it ends with and without
// its line end ("\n" or "\r\n").
struct Line {
  std::size_t begin = 0;
  std::size_t content_end = 0;
  std::size_t end = 0;
};

std::optional<Line> line_at(std::string_view text, std::size_t number) {
  std::size_t begin = 0;
  for (std::size_t n = 1; n < number; ++n) {
    const std::size_t newline = text.find('\n', begin);
    if (newline == std::string_view::npos) return std::nullopt;
    begin = newline + 1;
  }
  const std::size_t newline = text.find('\n', begin);
  Line line{begin, newline == std::string_view::npos ? text.size() : newline,
            newline == std::string_view::npos ? text.size() : newline + 1};
  if (line.content_end > line.begin && text[line.content_end - 1] == '\r') --line.content_end;
  return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_blank(text[at])) ++at;
}

// The end of the one-line TOML string that starts at `at`, or nothing when
// none ends on this line. Basic strings honour backslash escapes; the
// multi-line forms may end in up to two extra quotes ("""a""""" is `a""`).
std::optional<std::size_t> string_end(std::string_view line, std::size_t at) {
  if (at >= line.size() || (line[at] != '"' && line[at] != '\'')) return std::nullopt;
  const char quote = line[at];
  const bool escapes = quote == '"';
  const std::string_view triple = quote == '"' ? std::string_view("\"\"\"") : std::string_view("'''");
  const bool multi_line = line.substr(at).starts_with(triple);
  std::size_t i = at + (multi_line ? 3 : 1);
  while (i < line.size()) {
    if (escapes && line[i] == '\\') {
      i += 2;
      continue;
    }
    if (!multi_line && line[i] == quote) return i + 1;
    if (multi_line && line.substr(i).starts_with(triple)) {
      std::size_t end = i + 3;
      while (end < line.size() && end < i + 5 && line[end] == quote) ++end;
      return end;
    }
    ++i;
  }
  return std::nullopt;
}

// Whether the line is exactly `key = <string>`, with blanks around its parts
// and an optional comment after the value.
bool is_plain_string_line(std::string_view line, std::string_view key) {
  std::size_t at = 0;
  skip_blanks(line, at);
  const std::string_view rest = line.substr(at);
  bool found = false;
  for (const std::string_view quote : {"", "\"", "'"}) {
    const std::string written = std::string(quote) + std::string(key) + std::string(quote);
    if (rest.starts_with(written) && (rest.size() == written.size() || is_blank(rest[written.size()]) ||
                                      rest[written.size()] == '=')) {
      at += written.size();
      found = true;
      break;
    }
  }
  if (!found) return false;
  skip_blanks(line, at);
  if (at >= line.size() || line[at] != '=') return false;
  ++at;
  skip_blanks(line, at);
  const auto end = string_end(line, at);
  if (!end) return false;
  at = *end;
  skip_blanks(line, at);
  return at == line.size() || line[at] == '#';
}

}  // namespace

std::expected<std::string, std::string> without_credential_lines(std::string_view text) {
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const std::exception&) {
    return std::unexpected("the file no longer reads as TOML");
  }
  toml::table* broker = document["broker"].as_table();
  if (broker == nullptr) return std::string(text);
  if (broker->is_inline()) return std::unexpected("[broker] is an inline table (broker = { … })");

  std::vector<Line> cut;
  for (const std::string_view key : kCredentialKeys) {
    const auto entry = broker->find(key);
    if (entry == broker->end()) continue;
    const toml::source_region& value = entry->second.source();
    if (value.begin.line != value.end.line) {
      return std::unexpected("its " + std::string(key) + " takes more than one line");
    }
    const auto line = line_at(text, value.begin.line);
    if (!line || !is_plain_string_line(text.substr(line->begin, line->content_end - line->begin), key)) {
      return std::unexpected("its " + std::string(key) + " line is not a plain `" + std::string(key) +
                             " = \"…\"` line in [broker] (a dotted or escaped key?)");
    }
    cut.push_back(*line);
  }
  std::ranges::sort(cut, {}, &Line::begin);
  std::string edited;
  std::size_t kept_from = 0;
  for (const Line& line : cut) {
    edited.append(text.substr(kept_from, line.begin - kept_from));
    kept_from = line.end;
  }
  edited.append(text.substr(kept_from));

  // The edit must change nothing but the two keys: anything else is a
  // misreading of the file above, and the file is then left as it is.
  for (const std::string_view key : kCredentialKeys) broker->erase(key);
  try {
    if (toml::parse(edited) == document) return edited;
  } catch (const std::exception&) {
  }
  return std::unexpected("the file could not be edited without changing other settings");
}

}  // namespace vornix::core
