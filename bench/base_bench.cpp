// base_bench: the runtime's pixel stores under row-by-row work, the way decoders and
// page operations drive them. A 6000 x 4000 24-bit store (72 MB) is filled row by row
// through LockRow and read back, in memory and file-mapped (4 MiB views), against a
// plain memcpy of the same rows; then a Copy between the two kinds.
//
// Usage: base_bench [height]   (default 4000 rows)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbase40.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kViewSize = 0x400000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timing {
  double fill, read;
};

// Fills every row from `row` through LockRow, then sums every row back.
Timing RowByRow(DFrameBuffer* fb, const std::vector<uint8_t>& row, uint64_t* checksum) {
  auto t0 = std::chrono::steady_clock::now();
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData bits;
    uint8_t* p = fb->LockRow(y, ZB_LOCK_WRITE, &bits, nullptr);
    if (!p) {
      std::fprintf(stderr, "lock of row %u failed\n", y);
      std::exit(1);
    }
    std::memcpy(p, row.data(), row.size());
    p[0] = static_cast<uint8_t>(y);
    fb->UnlockRow(&bits);
  }
  Timing t;
  t.fill = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData bits;
    const uint8_t* p = fb->LockRow(y, ZB_LOCK_READ, &bits, nullptr);
    for (size_t i = 0; i < row.size(); i += 64) sum += p[i];
    fb->UnlockRow(&bits);
  }
  t.read = Seconds(t0);
  *checksum = sum;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t height = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 4000;
  std::vector<uint8_t> row(kWidth * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
  double megabytes = static_cast<double>(row.size()) * height / 1e6;

  // Reference: memcpy of every row into one block, then the same sampled read.
  std::vector<uint8_t> block(row.size() * height);
  auto t0 = std::chrono::steady_clock::now();
  for (uint32_t y = 0; y < height; ++y) std::memcpy(block.data() + y * row.size(), row.data(), row.size());
  double memcpyFill = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  uint64_t refSum = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (size_t i = 0; i < row.size(); i += 64) refSum += block[y * row.size() + i];
  double memcpyRead = Seconds(t0);
  std::vector<uint8_t>().swap(block);

  DFrameBuffer* mem = DMemFrameBuffer_New();
  DFrameBuffer* mapped = DMappedFrameBuffer_New();
  if (!mem || !mapped || ZB_FAILED(mem->InitStore(kWidth, height, 24, 4)) || ZB_FAILED(DMappedFrameBuffer_Init(mapped, nullptr, kViewSize)) ||
      ZB_FAILED(mapped->InitStore(kWidth, height, 24, 4))) {
    std::fprintf(stderr, "store creation failed\n");
    return 1;
  }
  uint64_t memSum = 0, mappedSum = 0;
  // The first pass pays for fresh pages (zero pages in memory, file blocks on disk);
  // the second shows the locking itself.
  Timing m = RowByRow(mem, row, &memSum);
  Timing f = RowByRow(mapped, row, &mappedSum);
  Timing m2 = RowByRow(mem, row, &memSum);
  Timing f2 = RowByRow(mapped, row, &mappedSum);

  // The same with views of one row: what the window reuse saves.
  DFrameBuffer* perRow = DMappedFrameBuffer_New();
  uint64_t perRowSum = 0;
  Timing p = {0, 0};
  if (perRow && ZB_SUCCEEDED(DMappedFrameBuffer_Init(perRow, nullptr, 1)) && ZB_SUCCEEDED(perRow->InitStore(kWidth, height, 24, 4))) {
    RowByRow(perRow, row, &perRowSum);
    p = RowByRow(perRow, row, &perRowSum);
  }
  zb_Release(perRow);

  t0 = std::chrono::steady_clock::now();
  ZRESULT rc = mem->Copy(mapped, nullptr, 0);
  double copyIn = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  ZRESULT rc2 = mapped->Copy(mem, nullptr, 0);
  double copyOut = Seconds(t0);

  std::printf("base_bench: %u x %u x 24 (%.0f MB), rows of %zu bytes, mapped views of %u KiB\n", kWidth, height, megabytes, row.size(), kViewSize / 1024);
  std::printf("%-34s %10s %10s %12s\n", "step", "seconds", "MB/s", "vs memcpy");
  auto line = [&](const char* name, double s, double ref) {
    std::printf("%-34s %10.4f %10.0f %11.2fx\n", name, s, megabytes / s, s / ref);
  };
  line("memcpy rows (reference)", memcpyFill, memcpyFill);
  line("memory store: LockRow fill, new", m.fill, memcpyFill);
  line("mapped store: LockRow fill, new", f.fill, memcpyFill);
  line("memory store: LockRow fill again", m2.fill, memcpyFill);
  line("mapped store: LockRow fill again", f2.fill, memcpyFill);
  line("mapped, one-row views: fill again", p.fill, memcpyFill);
  line("sampled read (reference)", memcpyRead, memcpyRead);
  line("memory store: LockRow read", m2.read, memcpyRead);
  line("mapped store: LockRow read", f2.read, memcpyRead);
  line("mapped, one-row views: read", p.read, memcpyRead);
  line("Copy mapped -> memory", copyIn, memcpyFill);
  line("Copy memory -> mapped", copyOut, memcpyFill);
  bool ok = memSum == mappedSum && perRowSum == memSum && ZB_SUCCEEDED(rc) && ZB_SUCCEEDED(rc2);
  std::printf("checksums %s (reference %llu)\n", ok ? "agree" : "DIFFER", static_cast<unsigned long long>(refSum));
  zb_Release(mem);
  zb_Release(mapped);
  return ok ? 0 : 1;
}
