/* Open and save dialogs over the Windows common file dialog, with a preview pane (open)
 * and the format-options list (save). Windows only. Included by zorlib40.h.
 *
 * Window and registry handles cross the interface as the Windows handles they are: when
 * <windows.h> is included before this header the declarations use HWND and HKEY,
 * otherwise opaque pointers.
 *
 * Use: create a dialog, optionally name a registry key for its layout, show it (any
 * number of times), read the results, destroy it.
 *
 *   HFILEDIALOG d;
 *   IMG_CreateOpenDialogW(L"C:\\Pictures", NULL, OFN_ALLOWMULTISELECT, 0, hwnd, &d);
 *   IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, L"Software\\Example\\Open");
 *   if (IMG_ShowOpenDialog(d, hwnd) == RC_OK) {
 *     IMG_POSITION pos;
 *     IMG_OD_GetStartPosition(d, &pos);
 *     while (pos) { wchar_t path[MAX_PATH]; uint32_t n = MAX_PATH;
 *                   IMG_OD_GetNextPathNameW(d, &pos, path, &n); ... }
 *   }
 *   IMG_DestroyOpenDialog(d);
 *
 * The dialogs run modally on the calling thread. The open dialog's preview opens and
 * decodes the selected file on a worker thread of its own, which ends before the show
 * call returns.
 *
 * The save dialog edits a page's save options: at creation the page's 'FMT ' chooses
 * the type shown first (a format the dialog does not list is replaced by the first
 * listed format, in the page); when the user confirms, the page's format parameters
 * become the chosen format's options ('FMT ' and the rest), ready for
 * IMG_ImageSaveToFileW. A cancelled dialog leaves the page's parameters as they were.
 *
 * Text results: (dialog, buffer, size): *size is required and receives the text's
 * length + 1; with a buffer and *size > 0 at most *size - 1 characters and a terminator
 * are copied. Several selected names are kept as "a.bmp" "b.bmp" (each in double
 * quotes, one space between). Registry layout values are written only when a dialog is
 * confirmed; a key that cannot be opened or created is ignored. */
#ifndef ZORLIB40_API_DIALOGS_H
#define ZORLIB40_API_DIALOGS_H
#ifdef _WIN32

#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef HWND IMG_HWND;
typedef HKEY IMG_HKEY;
#else
typedef void* IMG_HWND;
typedef void* IMG_HKEY;
#endif

typedef struct ZorFileDialog_* HFILEDIALOG;
/* A place in the list of selected names; null after the last. */
typedef struct ZorPosition_* IMG_POSITION;

/* flags: OFN_ values handed to the common dialog together with the dialog's own
 * (OFN_ENABLEHOOK, OFN_EXPLORER, OFN_LONGNAMES, OFN_ENABLESIZING, and for opening
 * OFN_FILEMUSTEXIST); OFN_ALLOWMULTISELECT allows several names.
 * filterOptions: which formats the type list offers: 1 no raster formats, 2 no vector
 * formats, 4 no "All files" entry, 8 multi-page formats only, 16 single-page formats
 * only (8 with 16, or 1 with 2: RC_INVALID_ARG).
 * initialFolder may be null or empty; reserved arguments are not used. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogA(const char* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogExW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, void* reserved2,
                                                    HFILEDIALOG* out);
/* page: the page to be saved (it must stay alive while the dialog does). fileName: the
 * initial name (null: "Untitled"); its extension becomes the first extension of the
 * type shown. filterOptions: 1 only formats with vector pages, 2 only formats without,
 * 8 only multi-page formats, 16 only single-page formats. RC_UNKNOWN_FORMAT when no
 * writable format is left to offer. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogW(HPAGE page, const zb_wchar* initialFolder, const zb_wchar* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogA(HPAGE page, const char* initialFolder, const char* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out);
/* Frees the dialog (either kind; null is RC_OK). The two names are one function. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_DestroyOpenDialog(HFILEDIALOG dialog);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_DestroySaveDialog(HFILEDIALOG dialog);
/* Runs the dialog (either kind; the two names are one function). parent: the owner
 * window (null: the one given at creation, else the active window). RC_OK when the user
 * confirmed, RC_CANCELLED otherwise. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ShowOpenDialog(HFILEDIALOG dialog, IMG_HWND parent);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ShowSaveDialog(HFILEDIALOG dialog, IMG_HWND parent);
/* The registry key (root\path) the dialog keeps its layout under; root null: none. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryW(HFILEDIALOG dialog, IMG_HKEY root, const zb_wchar* path);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryA(HFILEDIALOG dialog, IMG_HKEY root, const char* path);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryW(HFILEDIALOG dialog, IMG_HKEY root, const zb_wchar* path);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryA(HFILEDIALOG dialog, IMG_HKEY root, const char* path);
/* The folder (always ending in a backslash) followed by the first selected name. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/* The first selected name alone. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/* The extension of the first selected name, without the dot (empty when it has none). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/* pos (optional): the first selected name, or null when nothing was selected. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetStartPosition(HFILEDIALOG dialog, IMG_POSITION* pos);
/* The folder followed by the name at *pos. *pos moves to the next name (null after the
 * last) only when a buffer with a non-zero *size is given: a call with a null buffer
 * asks for the size. A null or foreign *pos is RC_INVALID_ARG. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameW(HFILEDIALOG dialog, IMG_POSITION* pos, zb_wchar* buffer, uint32_t* size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameA(HFILEDIALOG dialog, IMG_POSITION* pos, char* buffer, uint32_t* size);

/* The stand-alone options window: the format-options list in a child window of parent
 * (a popup without one), shown at once. Returns its window handle, or null. It is
 * destroyed with its parent (or DestroyWindow). */
ZOR_EXTERN IMG_HWND ZOR_CALL IMG_Create_SD_Dock(IMG_HWND parent);

#endif /* _WIN32 */
#endif
