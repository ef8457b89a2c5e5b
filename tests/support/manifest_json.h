// A minimal JSON reader for the corpus manifest (manifest.json): objects, arrays,
// strings (\u escapes outside ASCII become '?'), numbers, true, false and null.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace corpustest {

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;
  double number = 0;
  std::vector<Json> items;
  std::vector<std::string> keys;  // object fields: keys[i] names values[i]
  std::vector<Json> values;
  const Json* Field(const std::string& k) const {
    for (size_t n = 0; n < keys.size(); ++n)
      if (keys[n] == k) return &values[n];
    return nullptr;
  }
  std::string Str(const std::string& k) const {
    const Json* f = Field(k);
    return f && f->kind == kString ? f->text : std::string();
  }
};

struct JsonParser {
  const std::string& s;
  size_t i = 0;
  void Ws() {
    while (i < s.size() && isspace(uint8_t(s[i]))) ++i;
  }
  bool Parse(Json* v) {
    Ws();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      v->kind = Json::kObject;
      ++i;
      Ws();
      if (s[i] == '}') return ++i, true;
      for (;;) {
        Json key, val;
        if (!Parse(&key) || key.kind != Json::kString) return false;
        Ws();
        if (s[i++] != ':' || !Parse(&val)) return false;
        v->keys.push_back(key.text);
        v->values.push_back(std::move(val));
        Ws();
        if (s[i] == ',') { ++i; continue; }
        return s[i++] == '}';
      }
    }
    if (c == '[') {
      v->kind = Json::kArray;
      ++i;
      Ws();
      if (s[i] == ']') return ++i, true;
      for (;;) {
        Json item;
        if (!Parse(&item)) return false;
        v->items.push_back(std::move(item));
        Ws();
        if (s[i] == ',') { ++i; continue; }
        return s[i++] == ']';
      }
    }
    if (c == '"') {
      v->kind = Json::kString;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\') {
          ++i;
          char e = s[i++];
          if (e == 'u') {  // keep ASCII, replace the rest: only texts for messages
            unsigned code = unsigned(std::stoul(s.substr(i, 4), nullptr, 16));
            v->text.push_back(code < 128 ? char(code) : '?');
            i += 4;
          } else {
            v->text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
          }
        } else {
          v->text.push_back(s[i++]);
        }
      }
      return s[i++] == '"';
    }
    if (!s.compare(i, 4, "null")) return i += 4, true;
    if (!s.compare(i, 4, "true")) return v->kind = Json::kBool, i += 4, true;
    if (!s.compare(i, 5, "false")) return v->kind = Json::kBool, i += 5, true;
    size_t used = 0;
    v->kind = Json::kNumber;
    v->number = std::stod(s.substr(i, 32), &used);
    i += used;
    return used > 0;
  }
};

}  // namespace corpustest
