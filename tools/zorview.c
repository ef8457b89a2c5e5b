/*
 * zorview - a picture viewer for Windows, the library's GUI sample host, in plain C
 * against the public headers only.
 *
 *   zorview [FILE]
 *
 * File > Open shows the library's open dialog with its preview pane; the first page of
 * the chosen file is drawn in the window (View: fit to the window, actual size, zoom).
 * Image runs a few page operations (turns, mirrors, gray, 16 colours, deskew); File >
 * Save As shows the library's save dialog, whose options list writes the chosen format
 * and options into the page; Edit > Copy and Paste go through the clipboard; File >
 * Print prints the page fitted to the paper. The dialogs remember their layout under
 * HKEY_CURRENT_USER\Software\zorlib40\zorview.
 *
 * Places where a host must know something about the library are marked "Host note".
 */
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "zorlib40.h"

#define APP_TITLE L"zorview"
#define REGISTRY_OPEN L"Software\\zorlib40\\zorview\\Open"
#define REGISTRY_SAVE L"Software\\zorlib40\\zorview\\Save"

/* Menu commands. The values stay as they are: the viewer's test sends them. */
enum {
  CMD_OPEN = 100,
  CMD_SAVE_AS,
  CMD_PRINT,
  CMD_EXIT,
  CMD_COPY,
  CMD_PASTE,
  CMD_FIT,
  CMD_ACTUAL,
  CMD_ZOOM_IN,
  CMD_ZOOM_OUT,
  CMD_ROTATE_LEFT,
  CMD_ROTATE_RIGHT,
  CMD_FLIP_H,
  CMD_FLIP_V,
  CMD_GRAY,
  CMD_REDUCE,
  CMD_DESKEW
};

static HWND g_window, g_status;
static HPAGE g_page; /* the page shown; the viewer owns it */
static wchar_t g_path[MAX_PATH * 2]; /* where it came from or was saved to */
static int g_fit = 1; /* fit to the window, or g_zoom percent */
static int g_zoom = 100;
static int g_scrollX, g_scrollY;

/* ---- messages ------------------------------------------------------------------------ */

/* Host note: every call returns a 32-bit result; it failed exactly when the value is
 * negative as a signed number (warnings such as RC_WARN_BAD_FILE_DATA are successes).
 * The library's texts for a code come from IMG_Err_Format... */
static int Failed(ZRESULT rc, const wchar_t* what) {
  char message[256], facility[64];
  wchar_t text[512];
  if (!RC_FAILED_CODE(rc)) return 0;
  if ((int32_t)IMG_Err_FormatErrorCode(rc, message, (int32_t)sizeof message) < 0) strcpy(message, "unknown error");
  if ((int32_t)IMG_Err_FormatFacility(rc, facility, (int32_t)sizeof facility) < 0) strcpy(facility, "?");
  swprintf(text, 512, L"%ls failed:\n%hs (%hs, 0x%08X)", what, message, facility, (unsigned)rc);
  MessageBoxW(g_window, text, APP_TITLE, MB_OK | MB_ICONWARNING);
  return 1;
}

static void UpdateStatus(void) {
  wchar_t text[600];
  uint32_t w = 0, h = 0, format = 0;
  static const wchar_t* const kFormats[] = {L"?", L"1-bit", L"8-bit indexed", L"8-bit gray", L"gray + alpha", L"24-bit", L"32-bit"};
  if (!g_page) {
    SetWindowTextW(g_status, L"File > Open, or drop a picture here");
    SetWindowTextW(g_window, APP_TITLE);
    return;
  }
  IMG_PageGetSize(g_page, &w, &h);
  IMG_PageGetFormat(g_page, &format);
  swprintf(text, 600, L"%u x %u, %ls, %ls", w, h, format == PF_VECTOR ? L"vector" : format <= 6 ? kFormats[format] : L"?", g_fit ? L"fitted" : L"");
  if (!g_fit) swprintf(text + wcslen(text), 600 - wcslen(text), L"%d%%", g_zoom);
  SetWindowTextW(g_status, text);
  swprintf(text, 600, L"%ls - %ls", g_path[0] ? g_path : L"(clipboard)", APP_TITLE);
  SetWindowTextW(g_window, text);
}

/* ---- the picture --------------------------------------------------------------------- */

static void ClientArea(RECT* r) {
  RECT s;
  GetClientRect(g_window, r);
  GetWindowRect(g_status, &s);
  r->bottom -= s.bottom - s.top;
  if (r->bottom < r->top) r->bottom = r->top;
}

/* Where the page goes in the client area: fitted (never enlarged) and centred, or at the
 * zoom, scrolled. */
static void PageRect(const RECT* area, ZB_RECT* dst) {
  uint32_t w = 0, h = 0;
  int aw = area->right - area->left, ah = area->bottom - area->top, dw, dh;
  IMG_PageGetSize(g_page, &w, &h);
  if (g_fit) {
    dw = (int)w;
    dh = (int)h;
    if (w && h && ((int)w > aw || (int)h > ah)) {
      if ((double)w / aw > (double)h / ah) {
        dw = aw;
        dh = MulDiv((int)h, aw, (int)w);
      } else {
        dh = ah;
        dw = MulDiv((int)w, ah, (int)h);
      }
    }
    dst->left = area->left + (aw - dw) / 2;
    dst->top = area->top + (ah - dh) / 2;
  } else {
    dw = MulDiv((int)w, g_zoom, 100);
    dh = MulDiv((int)h, g_zoom, 100);
    dst->left = dw < aw ? area->left + (aw - dw) / 2 : area->left - g_scrollX;
    dst->top = dh < ah ? area->top + (ah - dh) / 2 : area->top - g_scrollY;
  }
  dst->right = dst->left + dw;
  dst->bottom = dst->top + dh;
}

static void UpdateScrollBars(void) {
  RECT area;
  ZB_RECT dst = {0, 0, 0, 0};
  SCROLLINFO si;
  int dw = 0, dh = 0;
  ClientArea(&area);
  if (g_page && !g_fit) {
    PageRect(&area, &dst);
    dw = dst.right - dst.left;
    dh = dst.bottom - dst.top;
  }
  if (g_scrollX > dw - (area.right - area.left)) g_scrollX = dw - (area.right - area.left);
  if (g_scrollY > dh - (area.bottom - area.top)) g_scrollY = dh - (area.bottom - area.top);
  if (g_scrollX < 0) g_scrollX = 0;
  if (g_scrollY < 0) g_scrollY = 0;
  memset(&si, 0, sizeof si);
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  si.nMax = dw ? dw - 1 : 0;
  si.nPage = (UINT)(area.right - area.left);
  si.nPos = g_scrollX;
  SetScrollInfo(g_window, SB_HORZ, &si, TRUE);
  si.nMax = dh ? dh - 1 : 0;
  si.nPage = (UINT)(area.bottom - area.top);
  si.nPos = g_scrollY;
  SetScrollInfo(g_window, SB_VERT, &si, TRUE);
}

static void Paint(HDC dc) {
  RECT area;
  ClientArea(&area);
  /* Drawn into a bitmap first, so that resizing and scrolling do not flicker. */
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, area.right > 0 ? area.right : 1, area.bottom > 0 ? area.bottom : 1);
  HGDIOBJ old = SelectObject(memory, bitmap);
  FillRect(memory, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
  if (g_page) {
    ZB_RECT dst, src = {0, 0, 0, 0};
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(g_page, &w, &h);
    src.right = (int32_t)w;
    src.bottom = (int32_t)h;
    PageRect(&area, &dst);
    /* Host note: IMG_PageStretchDraw scales the page itself, only the device pixels the
     * destination covers after clipping to the device (area average when reducing, so
     * text and lines survive; nearest neighbour when enlarging shows the pixels). Pages
     * with alpha are composed over the page's bgColor with IMG_DRAW_BGCOLOR. */
    IMG_PageStretchDraw(g_page, memory, &dst, &src, IMG_DRAW_BGCOLOR, (dst.right - dst.left) < (int)w ? 1 : 0);
  }
  BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

static void Refresh(void) {
  UpdateScrollBars();
  UpdateStatus();
  InvalidateRect(g_window, NULL, FALSE);
}

static void ShowPage(HPAGE page, const wchar_t* path) {
  uint32_t background = 0;
  if (g_page) IMG_PageDestroy(g_page);
  g_page = page;
  /* Host note: a page's bgColor shows through its transparent parts when it is drawn
   * with IMG_DRAW_BGCOLOR; the default 0xFF000000 (alpha set) would show black. */
  if (IMG_PageGetBgColor(page, &background) == RC_OK && background > 0xFFFFFFu) IMG_PageSetBgColor(page, GetSysColor(COLOR_WINDOW));
  wcsncpy(g_path, path ? path : L"", sizeof g_path / sizeof g_path[0] - 1);
  g_scrollX = g_scrollY = 0;
  Refresh();
}

/* ---- files --------------------------------------------------------------------------- */

static void LoadFile(const wchar_t* path) {
  HIMAGE image = NULL;
  HPAGE page = NULL;
  ZRESULT rc;
  if (Failed(IMG_ImageCreateEmpty(&image), L"Creating an image")) return;
  /* Host note: a load returns the registry index of the format that read the file (a
   * value >= 0), not RC_OK. IMG_ImageRemovePage decodes the page, takes it out of the
   * image and hands it over: the viewer then owns it (IMG_PageDestroy). */
  rc = IMG_ImageLoadW(image, path, IMG_LOAD_NO_DECODE);
  if (!Failed(rc, L"Opening the file")) {
    rc = IMG_ImageRemovePage(image, 0, &page);
    if (!Failed(rc, L"Decoding the first page")) ShowPage(page, path);
    else if (page) IMG_PageDestroy(page);
  }
  IMG_ImageDestroy(image);
}

static void FolderOf(const wchar_t* path, wchar_t* folder, size_t size) {
  const wchar_t* slash = wcsrchr(path, L'\\');
  size_t n = slash ? (size_t)(slash - path) : 0;
  if (n >= size) n = size - 1;
  wmemcpy(folder, path, n);
  folder[n] = 0;
}

static void OpenPicture(void) {
  HFILEDIALOG dialog = NULL;
  wchar_t folder[MAX_PATH * 2], path[MAX_PATH * 2];
  uint32_t size = sizeof path / sizeof path[0];
  FolderOf(g_path, folder, sizeof folder / sizeof folder[0]);
  if (Failed(IMG_CreateOpenDialogW(folder, NULL, 0, 0, g_window, &dialog), L"The open dialog")) return;
  /* Host note: with a registry key the dialog keeps its size, place and the preview's
   * layout between runs (written only when the user confirms). */
  IMG_OD_SetRegistryW(dialog, HKEY_CURRENT_USER, REGISTRY_OPEN);
  if (IMG_ShowOpenDialog(dialog, g_window) == RC_OK && IMG_OD_GetPathNameW(dialog, path, &size) == RC_OK) LoadFile(path);
  IMG_DestroyOpenDialog(dialog);
}

static void SaveFileAs(void) {
  HFILEDIALOG dialog = NULL;
  HIMAGE image = NULL;
  wchar_t folder[MAX_PATH * 2], path[MAX_PATH * 2];
  const wchar_t* name;
  uint32_t size = sizeof path / sizeof path[0];
  ZRESULT rc;
  if (!g_page) return;
  FolderOf(g_path, folder, sizeof folder / sizeof folder[0]);
  name = wcsrchr(g_path, L'\\');
  name = name ? name + 1 : NULL;
  /* Host note: the save dialog edits the page's save options. The type shown first is
   * the page's 'FMT ' (a format that cannot be written is replaced by the first writable
   * one); when the user confirms, the page carries the chosen 'FMT ' and the options of
   * the list, and an ordinary save writes the file with them. */
  if (Failed(IMG_CreateSaveDialogW(g_page, folder, name, OFN_OVERWRITEPROMPT, 0, g_window, &dialog), L"The save dialog")) return;
  IMG_SD_SetRegistryW(dialog, HKEY_CURRENT_USER, REGISTRY_SAVE);
  if (IMG_ShowSaveDialog(dialog, g_window) == RC_OK && IMG_SD_GetPathNameW(dialog, path, &size) == RC_OK) {
    /* Host note: an image owns its pages; a copy goes in, the viewer keeps its page. */
    if (!Failed(IMG_ImageCreateEmpty(&image), L"Creating an image") && !Failed(IMG_ImageInsertPageCopy(image, -1, g_page), L"Copying the page")) {
      rc = IMG_ImageSaveToFileW(image, path, 2 /* create, replacing an existing file */);
      if (!Failed(rc, L"Saving")) {
        wcsncpy(g_path, path, sizeof g_path / sizeof g_path[0] - 1);
        UpdateStatus();
      }
    }
    IMG_ImageDestroy(image);
  }
  IMG_DestroySaveDialog(dialog);
}

static void PrintPage(void) {
  PRINTDLGW pd;
  DOCINFOW doc;
  ZB_RECT dst;
  uint32_t w = 0, h = 0;
  int pw, ph;
  if (!g_page) return;
  memset(&pd, 0, sizeof pd);
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = g_window;
  pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS;
  if (!PrintDlgW(&pd) || !pd.hDC) return;
  IMG_PageGetSize(g_page, &w, &h);
  pw = GetDeviceCaps(pd.hDC, HORZRES);
  ph = GetDeviceCaps(pd.hDC, VERTRES);
  /* The page fitted to the printable area, keeping its shape. */
  if ((double)w / pw > (double)h / ph) {
    dst.left = 0;
    dst.right = pw;
    dst.top = 0;
    dst.bottom = MulDiv((int)h, pw, (int)w);
  } else {
    dst.top = 0;
    dst.bottom = ph;
    dst.left = 0;
    dst.right = MulDiv((int)w, ph, (int)h);
  }
  memset(&doc, 0, sizeof doc);
  doc.cbSize = sizeof doc;
  doc.lpszDocName = g_path[0] ? g_path : APP_TITLE;
  if (StartDocW(pd.hDC, &doc) > 0) {
    StartPage(pd.hDC);
    /* Host note: IMG_PagePrint leaves the stretching to the printer and sends the page
     * in bands, so even a page swapped to disk is never mapped whole. */
    Failed(IMG_PagePrint(g_page, pd.hDC, &dst, NULL, 0), L"Printing");
    EndPage(pd.hDC);
    EndDoc(pd.hDC);
  }
  DeleteDC(pd.hDC);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

/* ---- operations ---------------------------------------------------------------------- */

/* Runs one page operation. Host note: each operation answers a format query
 * (IMG_FORMAT_QUERY(&format) in place of the page) with RC_OK or with
 * RC_WARN_CONVERSION_NEEDED and the format it takes instead; the page is converted
 * first in that case. */
static ZRESULT RunOperation(int command, HPAGE page) {
  switch (command) {
    case CMD_ROTATE_LEFT: return IMG_PageRotate(page, IMG_ROTATE_CCW);
    case CMD_ROTATE_RIGHT: return IMG_PageRotate(page, IMG_ROTATE_CW);
    case CMD_FLIP_H: return IMG_PageFlip(page, IMG_FLIP_HORIZONTAL);
    case CMD_FLIP_V: return IMG_PageFlip(page, IMG_FLIP_VERTICAL);
    case CMD_GRAY: return IMG_PageConvertToFormat(page, PF_GRAY8);
    case CMD_REDUCE: return IMG_PageReduceColors(page, 16, NULL, 1 /* error diffusion */);
    case CMD_DESKEW: return IMG_PageDeskew(page, 0xFFFFFFFFu /* white corners */, 1, IMG_RESOLVE_NEAREST);
    default: return RC_INVALID_ARG;
  }
}

static void Operation(int command) {
  uint32_t format = 0, asked;
  HCURSOR old;
  if (!g_page) return;
  IMG_PageGetFormat(g_page, &format);
  asked = format;
  old = SetCursor(LoadCursorW(NULL, IDC_WAIT));
  if (RunOperation(command, IMG_FORMAT_QUERY(&asked)) != RC_WARN_CONVERSION_NEEDED || asked == format ||
      !Failed(IMG_PageConvertToFormat(g_page, asked), L"Converting the page"))
    Failed(RunOperation(command, g_page), L"The operation");
  SetCursor(old);
  Refresh();
}

static void CopyPage(void) {
  /* Host note: with IMG_CLIP_EMPTY the clipboard is emptied first; the page goes on it as
   * a DIB and as a bitmap (a vector page as its metafile). */
  if (g_page) Failed(IMG_PageCopyToClipboard(g_page, IMG_CLIP_EMPTY | IMG_CLIP_DIB | IMG_CLIP_BITMAP | IMG_CLIP_PALETTE, NULL), L"Copying");
}

static void PastePage(void) {
  HPAGE page = NULL;
  ZRESULT rc = IMG_PageCreateFromClipboard(&page, NULL, NULL);
  if (!Failed(rc, L"Pasting") && page) ShowPage(page, NULL);
}

/* ---- the window ---------------------------------------------------------------------- */

static HMENU BuildMenu(void) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), edit = CreatePopupMenu(), view = CreatePopupMenu(), image = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, CMD_OPEN, L"&Open...\tCtrl+O");
  AppendMenuW(file, MF_STRING, CMD_SAVE_AS, L"Save &As...\tCtrl+S");
  AppendMenuW(file, MF_STRING, CMD_PRINT, L"&Print...\tCtrl+P");
  AppendMenuW(file, MF_SEPARATOR, 0, NULL);
  AppendMenuW(file, MF_STRING, CMD_EXIT, L"E&xit");
  AppendMenuW(edit, MF_STRING, CMD_COPY, L"&Copy\tCtrl+C");
  AppendMenuW(edit, MF_STRING, CMD_PASTE, L"&Paste\tCtrl+V");
  AppendMenuW(view, MF_STRING, CMD_FIT, L"&Fit to Window\tF");
  AppendMenuW(view, MF_STRING, CMD_ACTUAL, L"&Actual Size\t1");
  AppendMenuW(view, MF_STRING, CMD_ZOOM_IN, L"Zoom &In\t+");
  AppendMenuW(view, MF_STRING, CMD_ZOOM_OUT, L"Zoom &Out\t-");
  AppendMenuW(image, MF_STRING, CMD_ROTATE_LEFT, L"Rotate &Left");
  AppendMenuW(image, MF_STRING, CMD_ROTATE_RIGHT, L"Rotate &Right");
  AppendMenuW(image, MF_STRING, CMD_FLIP_H, L"Flip &Horizontally");
  AppendMenuW(image, MF_STRING, CMD_FLIP_V, L"Flip &Vertically");
  AppendMenuW(image, MF_SEPARATOR, 0, NULL);
  AppendMenuW(image, MF_STRING, CMD_GRAY, L"&Grayscale");
  AppendMenuW(image, MF_STRING, CMD_REDUCE, L"Reduce to &16 Colours");
  AppendMenuW(image, MF_STRING, CMD_DESKEW, L"&Deskew");
  AppendMenuW(bar, MF_POPUP, (UINT_PTR)file, L"&File");
  AppendMenuW(bar, MF_POPUP, (UINT_PTR)edit, L"&Edit");
  AppendMenuW(bar, MF_POPUP, (UINT_PTR)view, L"&View");
  AppendMenuW(bar, MF_POPUP, (UINT_PTR)image, L"&Image");
  return bar;
}

static void Zoom(int fit, int percent) {
  g_fit = fit;
  if (percent < 5) percent = 5;
  if (percent > 3200) percent = 3200;
  g_zoom = percent;
  Refresh();
}

static void Command(int id) {
  switch (id) {
    case CMD_OPEN: OpenPicture(); break;
    case CMD_SAVE_AS: SaveFileAs(); break;
    case CMD_PRINT: PrintPage(); break;
    case CMD_EXIT: DestroyWindow(g_window); break;
    case CMD_COPY: CopyPage(); break;
    case CMD_PASTE: PastePage(); break;
    case CMD_FIT: Zoom(1, g_zoom); break;
    case CMD_ACTUAL: Zoom(0, 100); break;
    case CMD_ZOOM_IN: Zoom(0, g_zoom * 3 / 2); break;
    case CMD_ZOOM_OUT: Zoom(0, g_zoom * 2 / 3); break;
    default: Operation(id); break;
  }
}

static void Scroll(int bar, int code) {
  SCROLLINFO si;
  int* pos = bar == SB_HORZ ? &g_scrollX : &g_scrollY;
  memset(&si, 0, sizeof si);
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(g_window, bar, &si);
  switch (code) {
    case SB_LINEUP: *pos -= 32; break;
    case SB_LINEDOWN: *pos += 32; break;
    case SB_PAGEUP: *pos -= (int)si.nPage; break;
    case SB_PAGEDOWN: *pos += (int)si.nPage; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: *pos = si.nTrackPos; break;
    default: return;
  }
  Refresh();
}

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_status = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_LEFTNOWORDWRAP, 0, 0, 0, 0, hwnd, NULL, NULL, NULL);
      SendMessageW(g_status, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
      DragAcceptFiles(hwnd, TRUE);
      return 0;
    case WM_SIZE:
      MoveWindow(g_status, 0, HIWORD(lParam) - 20, LOWORD(lParam), 20, TRUE);
      Refresh();
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(wParam)); return 0;
    case WM_VSCROLL: Scroll(SB_VERT, LOWORD(wParam)); return 0;
    case WM_MOUSEWHEEL:
      if (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) Zoom(0, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? g_zoom * 5 / 4 : g_zoom * 4 / 5);
      else Scroll(SB_VERT, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    case WM_COMMAND: Command(LOWORD(wParam)); return 0;
    case WM_DROPFILES: {
      wchar_t path[MAX_PATH * 2];
      if (DragQueryFileW((HDROP)wParam, 0, path, MAX_PATH * 2)) LoadFile(path);
      DragFinish((HDROP)wParam);
      return 0;
    }
    case WM_DESTROY:
      if (g_page) IMG_PageDestroy(g_page);
      g_page = NULL;
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  WNDCLASSEXW wc;
  MSG msg;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', CMD_OPEN},  {FCONTROL | FVIRTKEY, 'S', CMD_SAVE_AS}, {FCONTROL | FVIRTKEY, 'P', CMD_PRINT},
                  {FCONTROL | FVIRTKEY, 'C', CMD_COPY},  {FCONTROL | FVIRTKEY, 'V', CMD_PASTE},   {FVIRTKEY, 'F', CMD_FIT},
                  {FVIRTKEY, '1', CMD_ACTUAL},           {FVIRTKEY, VK_ADD, CMD_ZOOM_IN},         {FVIRTKEY, VK_OEM_PLUS, CMD_ZOOM_IN},
                  {FVIRTKEY, VK_SUBTRACT, CMD_ZOOM_OUT}, {FVIRTKEY, VK_OEM_MINUS, CMD_ZOOM_OUT}};
  HACCEL accelerators = CreateAcceleratorTableW(keys, sizeof keys / sizeof keys[0]);
  (void)previous;
  (void)commandLine;
  memset(&wc, 0, sizeof wc);
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
  wc.hIcon = LoadIconW(NULL, IDI_APPLICATION);
  wc.lpszClassName = L"zorview";
  RegisterClassExW(&wc);
  g_window = CreateWindowExW(WS_EX_ACCEPTFILES, L"zorview", APP_TITLE, WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, NULL,
                             BuildMenu(), instance, NULL);
  if (!g_window) return 1;
  ShowWindow(g_window, show);
  UpdateStatus();
  if (argv && argc > 1) LoadFile(argv[1]);
  if (argv) LocalFree(argv);
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    if (!TranslateAcceleratorW(g_window, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DestroyAcceleratorTable(accelerators);
  return 0;
}
