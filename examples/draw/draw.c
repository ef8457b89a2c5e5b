/* draw - a window that shows a picture, drawn by the library.
 *
 *   draw [FILE] [--quit]
 *
 * The picture is the first page of FILE, or without FILE a colour gradient that the
 * program writes into a new page through a locked block of its pixels. Every WM_PAINT
 * draws the page stretched onto the window's client area (IMG_PageStretchDraw with the
 * area-average method): the library scales only the pixels the window shows and hands
 * them to GDI in one transfer. --quit closes the window after the first paint (for
 * scripted runs). Exit code: 0 when the picture was drawn, 1 when a call failed. */
#include <stdio.h>
#include <windows.h>

#include "zorlib40.h"

static HPAGE g_page;
static uint32_t g_width, g_height;
static int g_quitAfterPaint, g_drawn;

static int Fail(const char* what, ZRESULT rc) {
  char text[256] = "";
  IMG_Err_FormatErrorCode(rc, text, sizeof text);
  fprintf(stderr, "draw: %s failed: 0x%08X (%s)\n", what, (unsigned)rc, text);
  return 1;
}

/* A 256 x 256 colour page: red grows to the right, green downwards. The block is the
 * page's own pixel memory while it is locked: rows top to bottom at bits.stride bytes,
 * each pixel blue, green, red. */
static ZRESULT MakeGradient(HPAGE* out) {
  ZRESULT rc = IMG_PageCreateNew(256, 256, PF_RGB24, 0xFF000000u, out);
  if (rc != RC_OK) return rc;
  DBitsData bits;
  rc = IMG_PageLockBlock(*out, NULL, ZB_LOCK_WRITE, &bits);
  if (rc != RC_OK) return rc;
  for (int y = 0; y < 256; ++y) {
    uint8_t* row = bits.bits + y * bits.stride;
    for (int x = 0; x < 256; ++x) {
      row[3 * x + 0] = (uint8_t)(255 - (x + y) / 2); /* blue */
      row[3 * x + 1] = (uint8_t)y; /* green */
      row[3 * x + 2] = (uint8_t)x; /* red */
    }
  }
  return IMG_PageUnlockBlock(*out, &bits);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      const ZB_RECT dst = {client.left, client.top, client.right, client.bottom};
      const ZB_RECT src = {0, 0, (int32_t)g_width, (int32_t)g_height};
      ZRESULT rc = IMG_PageStretchDraw(g_page, dc, &dst, &src, 0, IMG_RESAMPLE_AREA);
      if (rc == RC_OK) g_drawn = 1;
      else Fail("IMG_PageStretchDraw", rc);
      EndPaint(window, &ps);
      if (g_quitAfterPaint) PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)previous, (void)commandLine;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t* path = NULL;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpW(argv[i], L"--quit") == 0) g_quitAfterPaint = 1;
    else path = argv[i];
  }

  HIMAGE image = NULL;
  HPAGE page = NULL;
  ZRESULT rc;
  if (path) {
    if ((rc = IMG_ImageCreateEmpty(&image)) != RC_OK) return Fail("IMG_ImageCreateEmpty", rc);
    if (RC_FAILED_CODE(rc = IMG_ImageLoadW(image, path, 0))) return Fail("IMG_ImageLoadW", rc);
    if ((rc = IMG_ImageGetPage(image, 0, &page)) != RC_OK) return Fail("IMG_ImageGetPage", rc);
  } else if ((rc = MakeGradient(&page)) != RC_OK) {
    return Fail("making the gradient", rc);
  }
  IMG_PageGetSize(page, &g_width, &g_height);
  g_page = page; /* the image (or the program) keeps owning it while the window shows it */

  WNDCLASSW wc = {0};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(NULL, IDC_ARROW);
  wc.lpszClassName = L"zorlib40 draw example";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"zorlib40 - draw", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, NULL, NULL, instance, NULL);
  if (!window) {
    fprintf(stderr, "draw: CreateWindowExW failed (error %lu)\n", GetLastError());
    return 1;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (image) IMG_ImageDestroy(image); /* and the page in it */
  else IMG_PageDestroy(page);
  LocalFree(argv);
  return g_drawn ? 0 : 1;
}
