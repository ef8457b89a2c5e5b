/* Images (multi-page containers) and the format registry. Included by zorlib40.h. */
#ifndef ZORLIB40_API_IMAGE_H
#define ZORLIB40_API_IMAGE_H

/* ---- The image container ------------------------------------------------------------
 * An image owns the pages in its list (a page belongs to at most one image) and, while
 * pages wait for decoding, its source file. Indices are signed 32-bit. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCreateEmpty(HIMAGE* out);
/* Destroys the image and every page still in it; null is RC_OK. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDestroy(HIMAGE image);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPagesCount(HIMAGE image, uint32_t* count);
/* The page as it is, decoded or not; the image keeps owning it. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPage(HIMAGE image, int32_t index, HPAGE* out);
/* Takes over a free page, inserting it before index (negative: append). A page that
 * already has an owner gives RC_PAGE_IN_OTHER_IMAGE. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPage(HIMAGE image, int32_t index, HPAGE page);
/* Inserts a clone of the page (which stays the caller's). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPageCopy(HIMAGE image, int32_t index, HPAGE page);
/* Decodes the page, takes it out of the list and hands it to the caller, who then owns
 * it (IMG_PageDestroy). Returns the decode result. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageRemovePage(HIMAGE image, int32_t index, HPAGE* out);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePage(HIMAGE image, int32_t index);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSwapPages(HIMAGE image, int32_t index1, int32_t index2);
/* index: the page's position; -2 for a free page, -1 for a page of another image. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageFindPageIndex(HIMAGE image, HPAGE page, int32_t* index);
/* Progress callback for loading and saving; loaded pages take it as their own. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSetCallback(HIMAGE image, IMG_PROGRESS_FN function, uint64_t user);
/* Releases the source file: pages still to be decoded are destroyed, decoded ones stay. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCloseFileData(HIMAGE image);

/* ---- The format registry ------------------------------------------------------------
 * Formats are numbered 0..count-1: the bitmap format, the three metafile formats, then
 * the plug-ins' formats. An index >= count gives RC_INVALID_ARG. */
#define IMG_FORMAT_READ 0x10u
#define IMG_FORMAT_WRITE 0x20u
#define IMG_FORMAT_VECTOR 0x100u
#define IMG_FORMAT_DELETE_PAGES 0x100000u
#define IMG_FORMAT_MOVE_PAGES 0x200000u
#define IMG_FORMAT_INSERT_PAGES 0x400000u
#define IMG_FORMAT_MULTIPAGE 0x800000u

/* Returns the number of formats (not a ZRESULT). */
ZOR_EXTERN uint32_t ZOR_CALL IMG_GetSupportedFormatsCount(void);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatID(uint32_t index, uint32_t* id);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatFlags(uint32_t index, uint32_t* flags);
/* Text getters return a character count, not a ZRESULT: with no buffer or size < 1 the
 * text's length + 1; otherwise min(size, length + 1), having copied at most size - 1
 * characters and a terminator. RC_INVALID_ARG for a bad index. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameA(uint32_t index, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameW(uint32_t index, zb_wchar* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionA(uint32_t index, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionW(uint32_t index, zb_wchar* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsA(uint32_t index, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsW(uint32_t index, zb_wchar* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeA(uint32_t index, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeW(uint32_t index, zb_wchar* buffer, int32_t size);
/* The format's open or save parameter descriptions (the codec library's block layout,
 * zorcodec40.h): returns the bytes they need (buffer null: only that), or a failure. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatOpenParams(uint32_t index, void* buffer, uint32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatSaveParams(uint32_t index, void* buffer, uint32_t size);

/* ---- Loading and decoding -----------------------------------------------------------
 * Every form needs an empty image (RC_IMAGE_NOT_EMPTY otherwise). Every readable format
 * probes the data; the first candidate that opens it gives one page per file page, each
 * with its size, format and parameters. On success the result is not RC_OK but the
 * registry index (>= 0) of the format that read the file. A failed load leaves the
 * image empty. flags: IMG_LOAD_NO_DECODE keeps every page undecoded until
 * IMG_PageDecode / IMG_ImageDecodePage; otherwise pages are decoded now (for formats
 * that decode all pages in one call, page 0 now and the others on demand when the
 * format can also decode single pages). Pages that fail to decode at load are dropped
 * and the first failure is kept as the image's last result; a cancel from the image's
 * callback keeps the pages decoded so far and drops the rest. The image keeps the
 * source open until no page is left undecoded (or IMG_ImageCloseFileData). */
#define IMG_LOAD_NO_DECODE 1u
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadA(HIMAGE image, const char* path, uint32_t flags);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadW(HIMAGE image, const zb_wchar* path, uint32_t flags);
/* stream: a COM IStream* (the image holds a reference while it reads from it). Windows
 * only; elsewhere RC_NOT_IMPLEMENTED. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromIStream(HIMAGE image, void* stream, uint32_t flags);
/* The host keeps the memory valid and unchanged while the image may still decode from
 * it. Pages are decoded now. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromMemory(HIMAGE image, const void* data, uint64_t size);
/* The image takes ownership of the host's stream once the call passes its argument
 * checks (a null image or stream, or RC_IMAGE_NOT_EMPTY, leave it the host's): it is
 * destroyed through its slot 0 when the source is released or the load fails. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromDSIO(HIMAGE image, DSIO_* stream, uint32_t flags);
/* Decodes page index with the page's own callback; returns the decode result. An index
 * outside the image does nothing and returns RC_OK. A page that fails to decode stays in
 * the image, undecoded. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDecodePage(HIMAGE image, int32_t index);
/* RC_OK for a decoded page; RC_FAILED for a page without image. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDecode(HPAGE page);

/* ---- Saving and in-file page edits --------------------------------------------------
 * A save writes the image's pages in the format named by the first page's 'FMT '
 * parameter (IMG_PageSetFormatParams / IMG_PageCorrectFormatParams): every page for a
 * multi-page format, only the first for a single-page one. Each written page must be
 * decoded and carry the same 'FMT '. The pages' parameters are corrected against the
 * format on copies, the module chooses each page's target form, and the rows reach it
 * converted; the image's pages never change. Progress goes to the first page's
 * callback; a cancel ends the call with a cancel code (the module's own facility, for
 * bitmaps 0x826401F4). The result is also kept as the image's last result.
 *
 * mode: the file's creation mode (1 create new, failing if it exists; 2 create always;
 * 3 open existing; 4 open always). When writing fails, a file the call created (mode 1,
 * or a file that did not exist before) is removed; an existing file may hold a partial
 * result. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileA(HIMAGE image, const char* path, uint32_t mode);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileW(HIMAGE image, const zb_wchar* path, uint32_t mode);
/* stream: a COM IStream* written from its current position. Windows only; elsewhere
 * RC_NOT_IMPLEMENTED. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToIStream(HIMAGE image, void* stream);
/* The host's stream, written from its current position, stays the host's. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToDSIO(HIMAGE image, DSIO_* stream);
/* Inserts the image's pages before page `position` of a multi-page file (opened or
 * created). A file holding data fixes the format (the pages must carry its id); an
 * empty or new file is an ordinary save. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileA(HIMAGE image, const char* path, uint32_t position);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileW(HIMAGE image, const zb_wchar* path, uint32_t position);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToIStream(HIMAGE image, void* stream, uint32_t position);
/* Delete `count` pages from `first`, or move them before page `target`, inside an
 * existing file without loading it. RC_NOT_FOUND for an empty file or stream,
 * RC_NOT_SUPPORTED_BY_FORMAT when the file's format cannot do it (bitmaps). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileA(const char* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInIStream(void* stream, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileA(const char* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInIStream(void* stream, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);

#endif
