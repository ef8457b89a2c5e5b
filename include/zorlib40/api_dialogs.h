/**
 * \file zorlib40/api_dialogs.h
 * \brief Open and save dialogs over the Windows common file dialog, with a preview pane
 *        (open) and the format-options list (save). Windows only. Included by
 *        zorlib40.h.
 */
#ifndef ZORLIB40_API_DIALOGS_H
#define ZORLIB40_API_DIALOGS_H
#ifdef _WIN32

/**
 * \defgroup dialogs Open and save dialogs
 * \brief Ready-made file dialogs: a preview and file information when opening, the
 *        format's save options when saving.
 *
 * Window and registry handles cross the interface as the Windows handles they are: when
 * <windows.h> is included before zorlib40.h the declarations use HWND and HKEY,
 * otherwise opaque pointers.
 *
 * Use: create a dialog, optionally name a registry key for its layout, show it (any
 * number of times), read the results, destroy it.
 *
 * \code
 * HFILEDIALOG d;
 * IMG_CreateOpenDialogW(L"C:\\Pictures", NULL, OFN_ALLOWMULTISELECT, 0, hwnd, &d);
 * IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, L"Software\\Example\\Open");
 * if (IMG_ShowOpenDialog(d, hwnd) == RC_OK) {
 *   IMG_POSITION pos;
 *   IMG_OD_GetStartPosition(d, &pos);
 *   while (pos) {
 *     wchar_t path[MAX_PATH];
 *     uint32_t n = MAX_PATH;
 *     IMG_OD_GetNextPathNameW(d, &pos, path, &n);
 *     ...
 *   }
 * }
 * IMG_DestroyOpenDialog(d);
 * \endcode
 *
 * Threads: the dialogs run modally on the calling thread, which must be able to own
 * windows (one thread at a time per dialog). The open dialog's preview opens and decodes
 * the selected file on a worker thread of its own, which ends before the show call
 * returns.
 *
 * The save dialog edits a page's save options: at creation the page's 'FMT ' chooses
 * the type shown first (a format the dialog does not list is replaced by the first
 * listed format, in the page); when the user confirms, the page's format parameters
 * become the chosen format's options ('FMT ' and the rest), ready for
 * IMG_ImageSaveToFileW(). A cancelled dialog leaves the page's parameters as they were.
 *
 * Text results take (dialog, buffer, size): *size is required and receives the text's
 * length + 1; with a buffer and *size > 0 at most *size - 1 characters and a terminator
 * are copied. Several selected names are kept as "a.bmp" "b.bmp" (each in double
 * quotes, one space between). Registry layout values are written only when a dialog is
 * confirmed; a key that cannot be opened or created is ignored.
 * @{
 */

#if defined(_WINDEF_) || defined(_WINDEF_H) || defined(ZOR_DOXYGEN)
typedef HWND IMG_HWND; /**< a window (HWND) */
typedef HKEY IMG_HKEY; /**< a registry key (HKEY) */
#else
typedef void* IMG_HWND;
typedef void* IMG_HKEY;
#endif

/** \brief An open or save dialog. */
typedef struct ZorFileDialog_* HFILEDIALOG;
/** \brief A place in the list of selected names; null after the last. */
typedef struct ZorPosition_* IMG_POSITION;

/** \name Creating, showing and destroying
 *  @{ */
/**
 * \brief Creates an open dialog.
 * \param initialFolder The folder shown first; null or empty: the system's choice.
 * \param reserved Not used.
 * \param flags OFN_ values handed to the common dialog together with the dialog's own
 *        (OFN_ENABLEHOOK, OFN_EXPLORER, OFN_LONGNAMES, OFN_ENABLESIZING,
 *        OFN_FILEMUSTEXIST); OFN_ALLOWMULTISELECT allows several names.
 * \param filterOptions Which formats the type list offers: 1 no raster formats, 2 no
 *        vector formats, 4 no "All files" entry, 8 multi-page formats only, 16
 *        single-page formats only.
 * \param parent The owner window; may be null.
 * \param[out] out Required: the dialog; null on failure.
 * \return RC_OK, RC_INVALID_ARG (\p out null, 8 with 16, or 1 with 2), RC_OUT_OF_MEMORY.
 * \par Ownership
 * The host destroys the dialog with IMG_DestroyOpenDialog().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out);
/**
 * \brief IMG_CreateOpenDialogW() with a narrow folder name.
 * \param initialFolder Narrow text, converted to UTF-16; may be null.
 * \param reserved Not used.
 * \param flags As for IMG_CreateOpenDialogW().
 * \param filterOptions As for IMG_CreateOpenDialogW().
 * \param parent The owner window; may be null.
 * \param[out] out Required: the dialog.
 * \return As IMG_CreateOpenDialogW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogA(const char* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out);
/**
 * \brief IMG_CreateOpenDialogW() with one more reserved argument.
 * \param initialFolder As for IMG_CreateOpenDialogW().
 * \param reserved Not used.
 * \param flags As for IMG_CreateOpenDialogW().
 * \param filterOptions As for IMG_CreateOpenDialogW().
 * \param parent The owner window; may be null.
 * \param reserved2 Not used.
 * \param[out] out Required: the dialog.
 * \return As IMG_CreateOpenDialogW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogExW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, void* reserved2,
                                                    HFILEDIALOG* out);
/**
 * \brief Creates a save dialog for a page.
 * \param page The page to be saved; it must stay alive while the dialog does.
 * \param initialFolder The folder shown first; may be null.
 * \param fileName The initial name (null: "Untitled"); its extension becomes the first
 *        extension of the type shown.
 * \param flags OFN_ values, as for IMG_CreateOpenDialogW().
 * \param filterOptions 1 only formats with vector pages, 2 only formats without, 8 only
 *        multi-page formats, 16 only single-page formats.
 * \param parent The owner window; may be null.
 * \param[out] out Required: the dialog; null on failure.
 * \return RC_OK, RC_INVALID_ARG (a bad page, \p out null, contradictory options),
 *         RC_UNKNOWN_FORMAT (no writable format is left to offer), RC_OUT_OF_MEMORY.
 * \par Ownership
 * The host destroys the dialog with IMG_DestroySaveDialog(); the page stays the host's
 * (or its image's).
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogW(HPAGE page, const zb_wchar* initialFolder, const zb_wchar* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out);
/**
 * \brief IMG_CreateSaveDialogW() with narrow texts.
 * \param page The page to be saved.
 * \param initialFolder Narrow text; may be null.
 * \param fileName Narrow text; may be null.
 * \param flags As for IMG_CreateSaveDialogW().
 * \param filterOptions As for IMG_CreateSaveDialogW().
 * \param parent The owner window; may be null.
 * \param[out] out Required: the dialog.
 * \return As IMG_CreateSaveDialogW().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogA(HPAGE page, const char* initialFolder, const char* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out);
/**
 * \brief Frees a dialog of either kind (one function under two names).
 * \param dialog The dialog; null does nothing.
 * \return RC_OK, RC_INVALID_ARG (not a dialog).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_DestroyOpenDialog(HFILEDIALOG dialog);
/**
 * \brief The same function as IMG_DestroyOpenDialog().
 * \param dialog The dialog; null does nothing.
 * \return As IMG_DestroyOpenDialog().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_DestroySaveDialog(HFILEDIALOG dialog);
/**
 * \brief Runs a dialog of either kind, modally (one function under two names).
 * \param dialog The dialog.
 * \param parent The owner window; null: the one given at creation, else the active
 *        window.
 * \return RC_OK when the user confirmed, RC_CANCELLED otherwise (also when the common
 *         dialog could not be shown), RC_INVALID_ARG (not a dialog).
 * \par Threads
 * Modal on the calling thread; the open dialog's preview worker ends before the call
 * returns.
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ShowOpenDialog(HFILEDIALOG dialog, IMG_HWND parent);
/**
 * \brief The same function as IMG_ShowOpenDialog().
 * \param dialog The dialog.
 * \param parent The owner window, as for IMG_ShowOpenDialog().
 * \return As IMG_ShowOpenDialog().
 * \par Threads
 * Modal on the calling thread.
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ShowSaveDialog(HFILEDIALOG dialog, IMG_HWND parent);
/** @} */

/** \name The registry key of the layout
 *  The dialog keeps its layout (size, panes) in values under root\\path, written when
 *  it is confirmed.
 *  @{ */
/**
 * \brief Names the open dialog's registry key.
 * \param dialog The dialog.
 * \param root A root key such as HKEY_CURRENT_USER; null: none.
 * \param path The key's path under \p root, required.
 * \return RC_OK, RC_INVALID_ARG, RC_OUT_OF_MEMORY.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryW(HFILEDIALOG dialog, IMG_HKEY root, const zb_wchar* path);
/**
 * \brief IMG_OD_SetRegistryW() with a narrow path.
 * \param dialog The dialog.
 * \param root A root key; null: none.
 * \param path Narrow text, required.
 * \return As IMG_OD_SetRegistryW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryA(HFILEDIALOG dialog, IMG_HKEY root, const char* path);
/**
 * \brief Names the save dialog's registry key.
 * \param dialog The dialog.
 * \param root A root key; null: none.
 * \param path The key's path, required.
 * \return As IMG_OD_SetRegistryW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryW(HFILEDIALOG dialog, IMG_HKEY root, const zb_wchar* path);
/**
 * \brief IMG_SD_SetRegistryW() with a narrow path.
 * \param dialog The dialog.
 * \param root A root key; null: none.
 * \param path Narrow text, required.
 * \return As IMG_OD_SetRegistryW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryA(HFILEDIALOG dialog, IMG_HKEY root, const char* path);
/** @} */

/** \name Results
 *  Each returns RC_OK, RC_INVALID_ARG (not a dialog, \p size null) or RC_OUT_OF_MEMORY;
 *  the text follows the rule above (*size receives its length + 1).
 *  @{ */
/**
 * \brief The folder (always ending in a backslash) followed by the first selected name.
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required: in, the room at \p buffer; out, the length + 1.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_OD_GetPathNameW() as narrow text.
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/**
 * \brief The save dialog's folder followed by the chosen name.
 * \param dialog The save dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_SD_GetPathNameW() as narrow text.
 * \param dialog The save dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/**
 * \brief The first selected name alone.
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_OD_GetFileNameW() as narrow text.
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/**
 * \brief The chosen name alone.
 * \param dialog The save dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_SD_GetFileNameW() as narrow text.
 * \param dialog The save dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/**
 * \brief The extension of the first selected name, without the dot (empty when it has
 *        none).
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtW(HFILEDIALOG dialog, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_OD_GetFileExtW() as narrow text.
 * \param dialog The open dialog.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtA(HFILEDIALOG dialog, char* buffer, uint32_t* size);
/**
 * \brief The place of the first selected name, to walk a multiple selection with
 *        IMG_OD_GetNextPathNameW().
 * \param dialog The open dialog.
 * \param[out] pos Optional: the first name, or null when nothing was selected.
 * \return RC_OK, RC_INVALID_ARG (not a dialog).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetStartPosition(HFILEDIALOG dialog, IMG_POSITION* pos);
/**
 * \brief The folder followed by the name at *pos, moving *pos to the next name.
 *
 * *pos moves (to null after the last name) only when a buffer with a non-zero *size is
 * given: a call with a null buffer asks for the size.
 * \param dialog The open dialog.
 * \param[in,out] pos Required: a place from IMG_OD_GetStartPosition() or an earlier
 *        call; a null or foreign place is RC_INVALID_ARG.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameW(HFILEDIALOG dialog, IMG_POSITION* pos, zb_wchar* buffer, uint32_t* size);
/**
 * \brief IMG_OD_GetNextPathNameW() as narrow text.
 * \param dialog The open dialog.
 * \param[in,out] pos Required.
 * \param[out] buffer Optional.
 * \param[in,out] size Required.
 * \return See above.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameA(HFILEDIALOG dialog, IMG_POSITION* pos, char* buffer, uint32_t* size);
/** @} */

/**
 * \brief The stand-alone options window: the format-options list in a child window of
 *        \p parent (a popup without one), shown at once.
 * \param parent The parent window; may be null.
 * \return Not a ZRESULT: the window's handle, or null.
 * \par Ownership
 * The window is destroyed with its parent (or DestroyWindow).
 * \par Threads
 * The window belongs to the calling thread, which must run a message loop.
 */
ZOR_EXTERN IMG_HWND ZOR_CALL IMG_Create_SD_Dock(IMG_HWND parent);

/** @} */

#endif /* _WIN32 */
#endif
