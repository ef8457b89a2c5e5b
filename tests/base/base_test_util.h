// Helpers shared by the base runtime tests: wide literals on both platforms and a
// scratch file name in the temporary folder.
#pragma once

#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zorbase40.h"

namespace zbt {

// A terminated zb_wchar string built from UTF-16 text (u"..." literals).
struct WStr {
  std::vector<zb_wchar> units;
  WStr() : units(1, 0) {}
  WStr(const char16_t* s) {
    while (*s) units.push_back(static_cast<zb_wchar>(*s++));
    units.push_back(0);
  }
  WStr(const zb_wchar* s) {
    while (s && *s) units.push_back(*s++);
    units.push_back(0);
  }
  const zb_wchar* c() const { return units.data(); }
  size_t size() const { return units.size() - 1; }
  bool operator==(const WStr& o) const { return units == o.units; }
  WStr operator+(const WStr& o) const {
    WStr r = *this;
    r.units.pop_back();
    r.units.insert(r.units.end(), o.units.begin(), o.units.end());
    return r;
  }
  std::string Narrow() const {  // for messages only
    std::string r;
    for (size_t i = 0; i < size(); ++i) r.push_back(units[i] < 128 ? static_cast<char>(units[i]) : '?');
    return r;
  }
};

inline void PrintTo(const WStr& w, std::ostream* os) { *os << '"' << w.Narrow() << '"'; }

inline WStr TempFolder() {
  zb_wchar buffer[260];
  if (ZB_FAILED(zp::TempFolder(buffer, 260))) return WStr();
  return WStr(buffer);
}

// A fresh, empty, unique file in the temporary folder (created, so keep or delete it).
inline WStr NewTempFile() {
  zb_wchar buffer[260];
  if (ZB_FAILED(zp::TempFileName(TempFolder().c(), WStr(u"zbt").c(), buffer, 260))) return WStr();
  return WStr(buffer);
}

}  // namespace zbt
