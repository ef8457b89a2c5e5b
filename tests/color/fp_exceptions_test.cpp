// Hosts may run with floating-point exceptions unmasked (a trap on an invalid operation,
// a division by zero or an overflow). The floating-point adjustments must not raise
// them, whatever the pixels (gray, black, white) or the arguments (NaN, infinities,
// values beyond single precision).
#include <cfloat>
#include <cmath>
#include <limits>

#include "color_test_util.h"

#ifdef _WIN32
#include <float.h>
#else
#include <fenv.h>
#endif

using namespace colortest;

namespace {

// Unmasks the three exceptions for its lifetime.
class TrappingFloatingPoint {
 public:
  TrappingFloatingPoint() {
#ifdef _WIN32
    _clearfp();
    m_saved = _controlfp(0, 0);
    _controlfp(m_saved & ~(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW), _MCW_EM);
#else
    feclearexcept(FE_ALL_EXCEPT);
    m_saved = fegetexcept();
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
  }
  ~TrappingFloatingPoint() {
#ifdef _WIN32
    _clearfp();
    _controlfp(m_saved, _MCW_EM);
#else
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(m_saved);
#endif
  }

 private:
  unsigned int m_saved;
};

TEST(FloatingPointExceptions, AdjustmentsDoNotTrap) {
  // Gray levels 0, 128 and 255 (max = min), plus colours, on both colour formats.
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF, 0x102030, 0xFFFF00};
  std::vector<HPAGE> pages;
  for (uint32_t f : {PF_RGB24, PF_RGBA32, PF_INDEXED8}) {
    HPAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(24, 2, f, 0, &page), RC_OK);
    for (int x = 0; x < 24; ++x) ASSERT_EQ(IMG_PageSetPixel(page, x, x & 1, colours[x % 6], f == PF_INDEXED8 ? IMG_RESOLVE_ADD : 0), RC_OK);
    pages.push_back(page);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double odd[] = {0.0, nan, inf, -inf, 1e300, -1e300, 0.5};
  uint8_t table[256];
  std::vector<ZRESULT> results;
  {
    TrappingFloatingPoint trap;
    for (double v : odd) {
      results.push_back(IMG_Calculate_BCG(v, v, v, table));
      for (HPAGE page : pages) {
        results.push_back(IMG_PageAdjustHLS(page, nullptr, v, 0, 0));
        results.push_back(IMG_PageAdjustHLS(page, nullptr, 30, v, 0.2));
        results.push_back(IMG_PageAdjustHLS(page, nullptr, 30, 0.1, v));
        results.push_back(IMG_PageAdjustHLS(page, nullptr, 200, -0.3, -1));
        results.push_back(IMG_PageCorrection(page, v, 0, 0, v, 1, 1, v, 1, 1, nullptr));
      }
    }
  }
  for (ZRESULT rc : results) EXPECT_EQ(rc, RC_OK);
  for (HPAGE page : pages) IMG_PageDestroy(page);
}

}  // namespace
