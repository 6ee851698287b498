#pragma once
// The session cookies of a DXtrade login. Only name and value are kept:
// attributes are dropped, nothing expires, and a cookie is replaced only by a
// later cookie of the same name. Every cookie received is sent back on every
// later request, whatever its path or domain.

#include <map>
#include <string>

#include "vornix/net/http.hpp"

namespace vornix::dxtrade {

class CookieJar {
 public:
  // Stores the cookies of every Set-Cookie value of the response, in order.
  void merge_from_response(const net::HttpResponse& response);
  // Stores one Set-Cookie value: "name=value; attributes...". A value without
  // "=" before the first ";" is ignored; name and value are trimmed.
  void merge_set_cookie(const std::string& set_cookie);

  // "name=value; name2=value2"; the empty text for an empty jar.
  std::string to_header_string() const;

  const std::map<std::string, std::string>& cookies() const { return cookies_; }

 private:
  std::map<std::string, std::string> cookies_;
};

}  // namespace vornix::dxtrade
