// PNG and JPEG through the WIC plug-in: decode and encode of a 6000 x 4000 24-bit
// picture, through the library's exports (from and into memory), beside Pillow and
// OpenCV on the same files and a memcpy of the picture, all in one run.
//
// Windows build only: it runs from bin/wic/, beside the plug-in (ZOR_BENCH_WINE=1
// tools/build.sh bench wic_bench). Under Wine the peers run natively, started as Linux
// programs from the benchmark: the ratios compare the plug-in under Wine (its codecs
// are Wine's) with the peers on the host, a different platform, so read them as a
// rough guide.
#include <stdio.h>

#ifndef _WIN32
int main() {
  printf("wic_bench: the WIC plug-in exists in the Windows build only (ZOR_BENCH_WINE=1 tools/build.sh bench wic_bench)\n");
  return 0;
}
#else
#include <windows.h>
#include <wincodec.h>

#include <string>

#include "bench_util.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr int kRuns = 3;

uint32_t FormatIndex(uint32_t id) {
  for (uint32_t i = 0; i < IMG_GetSupportedFormatsCount(); ++i) {
    uint32_t have = 0;
    if (IMG_GetFormatID(i, &have) == RC_OK && have == id) return i;
  }
  return UINT32_MAX;
}

// Encodes the page into a new memory stream; its bytes.
std::vector<uint8_t> Encode(HPAGE page, uint32_t id, ZRESULT* rc) {
  IMG_PageSetFormatLongParameter(page, IMG_KEY_FORMAT, int32_t(id));
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  IMG_ImageInsertPage(image, 0, page);
  DSIO_* stream = nullptr;
  DMemoryBlock_Create(&stream);
  *rc = IMG_ImageSaveToDSIO(image, stream);
  std::vector<uint8_t> bytes(size_t(stream->GetDataSize()));
  uint32_t done = 0;
  if (!bytes.empty()) stream->RandomRead(0, bytes.data(), uint32_t(bytes.size()), &done);
  zb_Release(stream);
  HPAGE back = nullptr;
  IMG_ImageRemovePage(image, 0, &back);  // the page stays the caller's
  IMG_ImageDestroy(image);
  return bytes;
}

// Decodes from memory; the format index the load returned.
ZRESULT Decode(const std::vector<uint8_t>& bytes) {
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  const ZRESULT rc = IMG_ImageLoadFromMemory(image, bytes.data(), bytes.size());
  IMG_ImageDestroy(image);
  return rc;
}

// The imaging component alone on the same bytes: decode into a buffer, or encode a
// buffer, with no library around it (what the plug-in adds is the difference).
struct Component {
  IWICImagingFactory* factory = nullptr;
  Component() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  }
  ~Component() {
    if (factory) factory->Release();
    CoUninitialize();
  }
  bool Decode(const GUID& container, const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out) {
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    bool ok = factory && SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()))) &&
              SUCCEEDED(factory->CreateDecoder(container, nullptr, &decoder)) && SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
              SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->CopyPixels(nullptr, kWidth * 3, UINT(out->size()), out->data()));
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    return ok;
  }
  // Into a buffer of the picture's size (a growing COM stream would be timed instead).
  bool Encode(const GUID& container, const std::vector<uint8_t>& pixels, std::vector<uint8_t>* buffer) {
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* bag = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    bool ok = factory && SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromMemory(buffer->data(), DWORD(buffer->size()))) &&
              SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) && SUCCEEDED(encoder->CreateNewFrame(&frame, &bag));
    if (ok && IsEqualGUID(container, GUID_ContainerFormatJpeg)) {
      PROPBAG2 option = {};
      option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_R4;
      v.fltVal = 0.9f;
      bag->Write(1, &option, &v);
    }
    ok = ok && SUCCEEDED(frame->Initialize(bag)) && SUCCEEDED(frame->SetSize(kWidth, kHeight)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
         SUCCEEDED(frame->WritePixels(kHeight, kWidth * 3, UINT(pixels.size()), const_cast<BYTE*>(pixels.data()))) && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    if (bag) bag->Release();
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    return ok;
  }
};

bool SaveBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
  CloseHandle(f);
  return ok && done == bytes.size();
}

// This program's folder, and the same folder as the host sees it when this runs under
// Wine (drive Z: is the host's root); empty on Windows.
void Folders(std::wstring* windows, std::string* host) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  *windows = self;
  *windows = windows->substr(0, windows->find_last_of(L'\\') + 1);
  host->clear();
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine || windows->size() < 3 || ((*windows)[0] != L'Z' && (*windows)[0] != L'z') || (*windows)[1] != L':') return;
  for (size_t i = 2; i < windows->size(); ++i) host->push_back((*windows)[i] == L'\\' ? '/' : char((*windows)[i]));
}

// Runs the peer script as a host program (Wine starts Linux programs by their path);
// its "<case> <ms>" lines.
std::map<std::string, double> RunPeers(const std::string& hostFolder, const std::wstring& winFolder) {
  std::map<std::string, double> r;
  if (hostFolder.empty()) return r;
  const std::string script = std::string(ZOR_BENCH_DIR) + "/peers_wic.py";
  std::string command = "Z:\\usr\\bin\\python3 " + script + " " + std::to_string(kRuns) + " " + hostFolder + "wic_bench.png " + hostFolder + "wic_bench.jpg " + hostFolder + "wic_bench_peers.txt";
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring results = winFolder + L"wic_bench_peers.txt";
  DeleteFileW(results.c_str());
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return r;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Wine cannot wait for a Linux process: the script renames its results into place
  // when it is done.
  FILE* f = nullptr;
  for (int waited = 0; !f && waited < 20 * 60 * 5; ++waited) {
    Sleep(200);
    f = _wfopen(results.c_str(), L"r");
  }
  if (!f) return r;
  char name[64];
  double ms;
  while (fscanf(f, "%63s %lf", name, &ms) == 2) r[name] = ms;
  fclose(f);
  return r;
}

void Row(const char* what, double ours, double alone, const std::map<std::string, double>& peers, const char* key, double memcpyMs) {
  const auto pillow = peers.find(std::string("pillow_") + key), opencv = peers.find(std::string("opencv_") + key);
  double fastest = 0;
  const char* who = "-";
  if (pillow != peers.end()) fastest = pillow->second, who = "Pillow";
  if (opencv != peers.end() && (fastest == 0 || opencv->second < fastest)) fastest = opencv->second, who = "OpenCV";
  char p[16] = "-", o[16] = "-", ratio[16] = "-";
  if (pillow != peers.end()) snprintf(p, sizeof p, "%.1f", pillow->second);
  if (opencv != peers.end()) snprintf(o, sizeof o, "%.1f", opencv->second);
  if (fastest > 0) snprintf(ratio, sizeof ratio, "%.2f", ours / fastest);
  printf("| %-22s | %8.1f | %9.1f | %8s | %8s | %-6s %7s | %8.1f |\n", what, ours, alone, p, o, who, ratio, ours / memcpyMs);
}

}  // namespace

int main() {
  if (FormatIndex(IMG_KEY('P', 'N', 'G', ' ')) == UINT32_MAX) {
    printf("wic_bench: the PNG format is not registered: run from beside zorpiwic.dll (bin/wic/)\n");
    return 1;
  }
  const std::vector<uint8_t> pixels = zbench::MakeGradientPicture(kWidth, kHeight);
  HPAGE page = zbench::PageFromBytes(kWidth, kHeight, 5, 0, pixels, 3);
  std::vector<uint8_t> to(pixels.size());
  const double memcpyMs = zbench::WarmMedianMs(kRuns, [&] { memcpy(to.data(), pixels.data(), pixels.size()); });

  ZRESULT rc = RC_OK;
  std::vector<uint8_t> png, jpg;
  const double pngEncode = zbench::WarmMedianMs(kRuns, [&] { png = Encode(page, IMG_KEY('P', 'N', 'G', ' '), &rc); });
  if (rc != RC_OK) return printf("PNG encode failed: 0x%08X\n", rc), 1;
  IMG_PageSetFormatLongParameter(page, IMG_KEY('Q', 'U', 'A', 'L'), 90);
  const double jpegEncode = zbench::WarmMedianMs(kRuns, [&] { jpg = Encode(page, IMG_KEY('J', 'P', 'E', 'G'), &rc); });
  if (rc != RC_OK) return printf("JPEG encode failed: 0x%08X\n", rc), 1;
  const double pngDecode = zbench::WarmMedianMs(kRuns, [&] { rc = Decode(png); });
  const double jpegDecode = zbench::WarmMedianMs(kRuns, [&] { rc = Decode(jpg); });

  // The same work by the component alone.
  Component component;
  std::vector<uint8_t> decoded(pixels.size());
  bool alone = true;
  const double pngDecodeAlone = zbench::WarmMedianMs(kRuns, [&] { alone = component.Decode(GUID_ContainerFormatPng, png, &decoded) && alone; });
  const double jpegDecodeAlone = zbench::WarmMedianMs(kRuns, [&] { alone = component.Decode(GUID_ContainerFormatJpeg, jpg, &decoded) && alone; });
  std::vector<uint8_t> encoded(pixels.size() + (1u << 20));
  const double pngEncodeAlone = zbench::WarmMedianMs(kRuns, [&] { alone = component.Encode(GUID_ContainerFormatPng, pixels, &encoded) && alone; });
  const double jpegEncodeAlone = zbench::WarmMedianMs(kRuns, [&] { alone = component.Encode(GUID_ContainerFormatJpeg, pixels, &encoded) && alone; });

  std::wstring winFolder;
  std::string hostFolder;
  Folders(&winFolder, &hostFolder);
  SaveBytes(winFolder + L"wic_bench.png", png);
  SaveBytes(winFolder + L"wic_bench.jpg", jpg);
  const std::map<std::string, double> peers = RunPeers(hostFolder, winFolder);

  printf("\nWIC plug-in, %u x %u 24-bit (PNG %.1f MB, JPEG q90 %.1f MB), median of %d, ms; memcpy of the picture %.1f ms\n", kWidth, kHeight, png.size() / 1e6, jpg.size() / 1e6, kRuns,
         memcpyMs);
  printf("(ours: zorlib40 + zorpiwic under Wine, from and into memory through the library; WIC alone: the same\n"
         " codec calls with no library around them; peers: natively on the host, one thread)\n\n");
  printf("| %-22s | %8s | %9s | %8s | %8s | %-14s | %8s |\n", "operation", "ours", "WIC alone", "Pillow", "OpenCV", "fastest, ratio", "x memcpy");
  printf("|------------------------|----------|-----------|----------|----------|----------------|----------|\n");
  Row("PNG decode", pngDecode, pngDecodeAlone, peers, "png_decode", memcpyMs);
  Row("PNG encode", pngEncode, pngEncodeAlone, peers, "png_encode", memcpyMs);
  Row("JPEG decode", jpegDecode, jpegDecodeAlone, peers, "jpeg_decode", memcpyMs);
  Row("JPEG encode (q90)", jpegEncode, jpegEncodeAlone, peers, "jpeg_encode", memcpyMs);
  if (!alone) printf("\n(the component alone failed on some call: its column is not comparable)\n");
  if (peers.empty()) printf("\n(no peer figures: Pillow and OpenCV run only when this runs under Wine on a host that has them)\n");
  IMG_PageDestroy(page);
  return 0;
}
#endif
