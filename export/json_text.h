#pragma once

#include <cstdint>
#include <string>

#include "export/shortest_number.h"

// JSON text as the exporters write it (the glTF and the tileset's files): numbers
// shortest (shortest_number.h), strings quoted with quotes, backslashes and
// control characters escaped.

inline void AppendNumber(std::string* json, double value) {
  char text[kShortestLength];
  json->append(text, WriteShortest(text, text + sizeof text, value));
}

inline void AppendNumber(std::string* json, std::uint64_t value) {
  char text[kShortestLength];
  json->append(text, WriteShortest(text, text + sizeof text, value));
}

// `text` as a JSON string, quoted, with quotes, backslashes and control
// characters escaped.
inline void AppendString(std::string* json, const std::string& text) {
  *json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      *json += '\\';
      *json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      *json += "\\u00";
      *json += kHex[(c >> 4) & 15];
      *json += kHex[c & 15];
    } else {
      *json += c;
    }
  }
  *json += '"';
}
