/* Text made readable in a failure message: printable ASCII as it is, everything else (and the quote
 * and the backslash) as \xHH, the whole in double quotes. */
#ifndef HARNESS_SHOW_H_
#define HARNESS_SHOW_H_

#include <cstdio>
#include <string>

inline std::string Show(const std::string &s)
{
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

#endif /* HARNESS_SHOW_H_ */
