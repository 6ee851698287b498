#include <term/terminal.hpp>

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace term {

namespace {

bool codeset_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

bool ensure_utf8_locale() {
  // Only the character handling: numbers keep the "C" form the rest of the
  // program formats and parses with.
  std::setlocale(LC_CTYPE, "");
  if (codeset_is_utf8()) return true;
  for (const char* fallback : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, fallback) != nullptr && codeset_is_utf8()) return true;
  }
  return false;
}

}  // namespace term
