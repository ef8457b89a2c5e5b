/**
 * \file zorlib40/api_image.h
 * \brief Images (multi-page containers), the format registry, loading and saving.
 * Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_IMAGE_H
#define ZORLIB40_API_IMAGE_H

/**
 * \defgroup images Images, formats, loading and saving
 * \brief The multi-page container, the list of file formats, and reading and writing
 *        files, COM streams, memory and base-runtime streams.
 *
 * An image owns the pages in its list (a page belongs to at most one image) and, while
 * pages wait for decoding, its source: the file or stream it was loaded from. Image
 * functions reject a null image with RC_INVALID_ARG and do not test the handle further
 * (IMG_IsValidImageHandle() does). Page indices are signed 32-bit.
 * @{
 */

/** \name The image container
 *  @{ */
/**
 * \brief Creates an empty image.
 * \param[out] out The image; null on failure.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p out is null.
 * \retval RC_OUT_OF_MEMORY
 * \par Ownership
 * The host owns the image: IMG_ImageDestroy().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCreateEmpty(HIMAGE* out);
/**
 * \brief Destroys the image, every page still in it and its source.
 * \param image The image; null does nothing.
 * \retval RC_OK
 * \par Ownership
 * Handles of its pages are dead afterwards; pages taken out before
 * (IMG_ImageRemovePage()) live on.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDestroy(HIMAGE image);
/**
 * \brief The number of pages.
 * \param image The image.
 * \param[out] count Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image is null.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPagesCount(HIMAGE image, uint32_t* count);
/**
 * \brief A page of the image, as it is: decoded or still waiting for decoding
 *        (IMG_PageGetIntFlags(), IMG_PageDecode()).
 * \param image The image.
 * \param index 0 .. count - 1.
 * \param[out] out Required: the page.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image or \p out null.
 * \retval RC_INDEX_OUT_OF_RANGE
 * \par Ownership
 * The image keeps owning the page: do not destroy it.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPage(HIMAGE image, int32_t index, HPAGE* out);
/**
 * \brief Takes over a free page, inserting it before position \p index.
 * \param image The image.
 * \param index 0 .. count; negative: after the last page.
 * \param page A free page.
 * \retval RC_OK The image owns the page now.
 * \retval RC_INVALID_ARG \p image or \p page null, or a bad page handle.
 * \retval RC_INDEX_OUT_OF_RANGE \p index above the count.
 * \retval RC_PAGE_IN_OTHER_IMAGE The page already belongs to an image (this one too).
 * \retval RC_OUT_OF_MEMORY The page stays the host's.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPage(HIMAGE image, int32_t index, HPAGE page);
/**
 * \brief Inserts a copy of a page (IMG_PageClone() of the whole page) before position
 *        \p index.
 * \param image The image.
 * \param index 0 .. count; negative: after the last page.
 * \param page Any decoded page, of this image, another or none; it stays as it is.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image or \p page null, or a bad page handle.
 * \retval RC_INDEX_OUT_OF_RANGE \p index above the count.
 * \retval "codes of IMG_PageClone()" Nothing was inserted.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPageCopy(HIMAGE image, int32_t index, HPAGE page);
/**
 * \brief Decodes a page, takes it out of the image and hands it to the host.
 * \param image The image.
 * \param index 0 .. count - 1.
 * \param[out] out Required: the page; null when it could not be decoded.
 * \retval RC_OK The page is the host's (IMG_PageDestroy()); later pages moved up.
 * \retval "a warning of the decoder" The same, with a page decoded from faulty data.
 * \retval RC_INVALID_ARG \p image or \p out null.
 * \retval RC_INDEX_OUT_OF_RANGE
 * \retval "the decoder's failure" The page could not be decoded and stays in the image,
 *         undecoded.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageRemovePage(HIMAGE image, int32_t index, HPAGE* out);
/**
 * \brief Destroys a page of the image; later pages move up.
 * \param image The image.
 * \param index 0 .. count - 1.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image is null.
 * \retval RC_INDEX_OUT_OF_RANGE
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePage(HIMAGE image, int32_t index);
/**
 * \brief Swaps two pages of the image.
 * \param image The image.
 * \param index1 0 .. count - 1.
 * \param index2 0 .. count - 1.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image is null.
 * \retval RC_INDEX_OUT_OF_RANGE
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSwapPages(HIMAGE image, int32_t index1, int32_t index2);
/**
 * \brief Where a page is.
 * \param image The image.
 * \param page A page.
 * \param[out] index Required: its position in \p image, -2 for a free page, -1 for a
 *        page of another image.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image or \p index null, or a bad page handle.
 * \retval RC_FAILED The page names this image as its owner but is not in its list.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageFindPageIndex(HIMAGE image, HPAGE page, int32_t* index);
/**
 * \brief Sets the progress callback of loading and saving; pages loaded into the image
 *        take it as their own (IMG_PageSetCallback()).
 * \param image The image.
 * \param function The callback; null: none.
 * \param user Passed to every call of \p function.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image is null.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSetCallback(HIMAGE image, IMG_PROGRESS_FN function, uint64_t user);
/**
 * \brief Releases the image's source now: pages still waiting for decoding are
 *        destroyed, decoded ones stay.
 *
 * An image releases its source by itself once no page waits any more; call this to
 * free the file earlier (for example to save over it).
 * \param image The image.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p image is null.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCloseFileData(HIMAGE image);
/** @} */

/** \name The format registry
 *  Formats are numbered 0 .. count - 1: the bitmap format, the three metafile formats
 *  (standard, placeable and enhanced, read only), then the formats of the plug-ins
 *  (zorpi*.dll beside zorlib40.dll), in the order they were found. The list is built at
 *  the first call that needs it. An index at or above the count is RC_INVALID_ARG.
 *  @{ */
#define IMG_FORMAT_READ 0x10u /**< the format reads files */
#define IMG_FORMAT_WRITE 0x20u /**< the format writes files */
#define IMG_FORMAT_VECTOR 0x100u /**< the format's pages are vector pages */
#define IMG_FORMAT_DELETE_PAGES 0x100000u /**< IMG_ImageDeletePagesInFileW() works on its files */
#define IMG_FORMAT_MOVE_PAGES 0x200000u /**< IMG_ImageMovePagesInFileW() works on its files */
#define IMG_FORMAT_INSERT_PAGES 0x400000u /**< IMG_ImageInsertPagesToFileW() works on its files */
#define IMG_FORMAT_MULTIPAGE 0x800000u /**< a file holds several pages; a save writes every page of the image */

/**
 * \brief The number of formats.
 * \return The count (not a ZRESULT); at least 4, the built-in formats.
 * \threads_registry
 */
ZOR_EXTERN uint32_t ZOR_CALL IMG_GetSupportedFormatsCount(void);
/**
 * \brief A format's four-character id, the value of 'FMT ' (0x424D5020 'BMP ' for
 *        bitmaps).
 * \param index The format's registry index.
 * \param[out] id Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad index.
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatID(uint32_t index, uint32_t* id);
/**
 * \brief A format's capabilities: IMG_FORMAT_READ, _WRITE, _VECTOR, _DELETE_PAGES,
 *        _MOVE_PAGES, _INSERT_PAGES, _MULTIPAGE.
 * \param index The format's registry index.
 * \param[out] flags Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad index.
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatFlags(uint32_t index, uint32_t* flags);
/**
 * \brief A format's name ("BMP - Windows Bitmap"), as narrow text.
 * \param index The format's registry index.
 * \param[out] buffer Optional; receives at most \p size - 1 characters and a terminator.
 * \param size Size of \p buffer in characters.
 * \return A character count, not a ZRESULT: with no buffer or a size below 1 the text's
 *         length + 1, otherwise min(\p size, length + 1). RC_INVALID_ARG for a bad
 *         index, RC_OUT_OF_MEMORY when the text cannot be converted.
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameA(uint32_t index, char* buffer, int32_t size);
/**
 * \brief A format's name, as UTF-16 text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameW(uint32_t index, zb_wchar* buffer, int32_t size);
/**
 * \brief A format's description ("Windows Bitmap Files"), as narrow text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionA(uint32_t index, char* buffer, int32_t size);
/**
 * \brief A format's description, as UTF-16 text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionW(uint32_t index, zb_wchar* buffer, int32_t size);
/**
 * \brief A format's file patterns, separated by ';' ("*.bmp;*.dib;*.rle"), as narrow
 *        text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsA(uint32_t index, char* buffer, int32_t size);
/**
 * \brief A format's file patterns, as UTF-16 text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsW(uint32_t index, zb_wchar* buffer, int32_t size);
/**
 * \brief A format's MIME type ("image/bmp"), as narrow text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeA(uint32_t index, char* buffer, int32_t size);
/**
 * \brief A format's MIME type, as UTF-16 text.
 * \param index The format's registry index.
 * \param[out] buffer Optional.
 * \param size Size of \p buffer in characters.
 * \return As IMG_GetFormatNameA().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeW(uint32_t index, zb_wchar* buffer, int32_t size);
/**
 * \brief The descriptions of the parameters a format reports for a file it reads.
 *
 * The block's layout is the codec library's (zorcodec40.h: a FormatParamBlock, then
 * FormatParamDesc records); check a block with zc::ValidateParamBlock() before
 * walking it, as it comes from the format's module.
 * \param index The format's registry index.
 * \param[out] buffer Optional: receives the block.
 * \param size Size of \p buffer in bytes.
 * \return The bytes the block needs (also when \p buffer is null), or a failure:
 *         RC_INVALID_ARG (a bad index), RC_BUFFER_TOO_SMALL (\p size below the need;
 *         nothing written), or the format's own code.
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatOpenParams(uint32_t index, void* buffer, uint32_t size);
/**
 * \brief The descriptions of the parameters a format takes for saving: each key with
 *        its name, kind, default and either a list of values (each with its text and
 *        maybe sub-parameters) or bounds.
 * \param index The format's registry index.
 * \param[out] buffer Optional: receives the block (as IMG_GetFormatOpenParams()).
 * \param size Size of \p buffer in bytes.
 * \return As IMG_GetFormatOpenParams().
 * \threads_registry
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatSaveParams(uint32_t index, void* buffer, uint32_t size);
/** @} */

/** \name Loading and decoding
 *  Every form needs an empty image. Every readable format probes the data; the
 *  candidates are tried surest first, and the first that opens the data gives one page
 *  per page of the file, each with its size, format and parameters. On success the
 *  result is not RC_OK but the registry index (0 or more) of the format that read the
 *  data. Pages are decoded at once unless IMG_LOAD_NO_DECODE is given (formats that
 *  decode all pages in one call decode page 0 at once and, when they can also decode
 *  single pages, the others on demand). Pages that fail to decode during the load are
 *  dropped; a cancel from the image's callback keeps the pages decoded so far and drops
 *  the rest. The image keeps the source open until no page waits any more (or
 *  IMG_ImageCloseFileData()). A failed load leaves the image empty.
 *  @{ */
#define IMG_LOAD_NO_DECODE 1u /**< load flag: read every page's header only; decode on demand */
/**
 * \brief Loads a file (narrow path, converted to UTF-16 first).
 * \param image An empty image.
 * \param path The file, narrow text in the process code page.
 * \param flags 0 or IMG_LOAD_NO_DECODE.
 * \return As IMG_ImageLoadW().
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadA(HIMAGE image, const char* path, uint32_t flags);
/**
 * \brief Loads a file.
 * \param image An empty image.
 * \param path The file, UTF-16 (any language); opened for reading, shared.
 * \param flags 0 or IMG_LOAD_NO_DECODE.
 * \return The format's registry index (0 or more) on success, else a failure:
 *         RC_INVALID_ARG (null image or path), RC_IMAGE_NOT_EMPTY, an operating-system
 *         code (RC_OS_ERROR(), the file cannot be opened), RC_NOT_FOUND (no format
 *         recognises the data), the first candidate's failure (formats recognised it but
 *         none could read it), RC_CANCELLED, or the decoder's failure when no page could
 *         be decoded.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadW(HIMAGE image, const zb_wchar* path, uint32_t flags);
/**
 * \brief Loads from a COM stream, read from its start.
 * \param image An empty image.
 * \param stream An IStream*; the image holds a reference while it reads from it.
 * \param flags 0 or IMG_LOAD_NO_DECODE.
 * \return As IMG_ImageLoadW(); RC_INVALID_ARG for a null stream. Windows only (elsewhere
 *         RC_NOT_IMPLEMENTED).
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromIStream(HIMAGE image, void* stream, uint32_t flags);
/**
 * \brief Loads from a block of memory; every page is decoded now.
 * \param image An empty image.
 * \param data The file's bytes; may be null when \p size is 0.
 * \param size Their number.
 * \return As IMG_ImageLoadW().
 * \par Ownership
 * The host keeps the memory valid and unchanged while the image may still decode from
 * it (until every page is decoded or IMG_ImageCloseFileData()).
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromMemory(HIMAGE image, const void* data, uint64_t size);
/**
 * \brief Loads from a base-runtime stream (one of zorbase40's or the host's own DSIO).
 * \param image An empty image.
 * \param stream The stream, read from its start.
 * \param flags 0 or IMG_LOAD_NO_DECODE.
 * \return As IMG_ImageLoadW().
 * \par Ownership
 * The image takes the stream over once the call passes its argument checks (a null
 * image or stream and RC_IMAGE_NOT_EMPTY leave it the host's): it is destroyed through
 * its slot 0 when the source is released or the load fails.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromDSIO(HIMAGE image, DSIO_* stream, uint32_t flags);
/**
 * \brief Decodes a page of the image with the page's own callback.
 * \param image The image.
 * \param index The page; outside the image nothing happens (RC_OK).
 * \retval RC_OK The page is decoded (or already was).
 * \retval "a warning of the decoder" Decoded from faulty data (RC_WARN_BAD_FILE_DATA).
 * \retval RC_INVALID_ARG \p image is null.
 * \retval "the decoder's failure" The page stays in the image, undecoded.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDecodePage(HIMAGE image, int32_t index);
/**
 * \brief Decodes a page in its image (as IMG_ImageDecodePage()).
 * \param page A page.
 * \retval RC_OK The page is decoded (or already was).
 * \retval RC_INVALID_ARG A bad handle.
 * \retval RC_FAILED A page waiting for decoding without an image.
 * \retval "as IMG_ImageDecodePage()"
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDecode(HPAGE page);
/** @} */

/** \name Saving and in-file page edits
 *  A save writes the image's pages in the format named by the first page's 'FMT '
 *  parameter (IMG_PageFillDefaultFormatParams(), IMG_PageCorrectFormatParams()): every
 *  page for a multi-page format, only the first for a single-page one. Each page
 *  written must be decoded and carry the same 'FMT '. The pages' parameters are
 *  corrected against the format on copies, the format chooses each page's target form
 *  and receives the rows converted into it: the image's pages never change. Progress
 *  goes to the first page's callback; a cancel ends the call with a cancel code (the
 *  format's own facility; for bitmaps 0x826401F4).
 *
 *  Failures of the preparation: RC_INVALID_ARG (no image, path or stream; no pages),
 *  RC_UNKNOWN_FORMAT (no long 'FMT ' on the first page, or no writable format of that
 *  id), RC_NOT_SUPPORTED_BY_FORMAT (the format lacks the handler), RC_PAGE_NOT_DECODED,
 *  RC_PAGES_DIFFERENT_FORMATS, RC_OUT_OF_MEMORY, or the format's own code. A save that
 *  cannot be prepared does not touch the file.
 *  @{ */
/**
 * \brief Saves the image into a file (narrow path).
 * \param image The image.
 * \param path The file, narrow text.
 * \param mode As for IMG_ImageSaveToFileW().
 * \return As IMG_ImageSaveToFileW().
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileA(HIMAGE image, const char* path, uint32_t mode);
/**
 * \brief Saves the image into a file.
 * \param image The image.
 * \param path The file, UTF-16 (any language).
 * \param mode How the file is opened: 1 create a new file (fail when it exists), 2
 *        create always (replace), 3 open an existing file, 4 open or create.
 * \retval RC_OK Written.
 * \retval "preparation failures" See above; the file is not touched.
 * \retval "an operating-system code" The file cannot be opened or created.
 * \retval "the format's failure or cancel code" Writing failed: a file the call created
 *         is removed again; an existing file may hold a partial result.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileW(HIMAGE image, const zb_wchar* path, uint32_t mode);
/**
 * \brief Saves the image into a COM stream from its current position.
 * \param image The image.
 * \param stream An IStream*, read and write.
 * \return As IMG_ImageSaveToFileW(). Windows only (elsewhere RC_NOT_IMPLEMENTED).
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToIStream(HIMAGE image, void* stream);
/**
 * \brief Saves the image into a base-runtime stream from its current position.
 * \param image The image.
 * \param stream The stream; it stays the host's.
 * \return As IMG_ImageSaveToFileW().
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToDSIO(HIMAGE image, DSIO_* stream);
/**
 * \brief Inserts the image's pages into a multi-page file (narrow path).
 * \param image The image.
 * \param path The file, narrow text.
 * \param position As for IMG_ImageInsertPagesToFileW().
 * \return As IMG_ImageInsertPagesToFileW().
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileA(HIMAGE image, const char* path, uint32_t position);
/**
 * \brief Inserts the image's pages before page \p position of a multi-page file, which
 *        is opened or created.
 *
 * A file holding data fixes the format (its format is detected, and the pages must
 * carry its id in 'FMT '); an empty or new file is an ordinary save.
 * \param image The image.
 * \param path The file, UTF-16.
 * \param position The page of the file the new pages go before.
 * \return As IMG_ImageSaveToFileW(); RC_NOT_SUPPORTED_BY_FORMAT when the file's format
 *         cannot insert (IMG_FORMAT_INSERT_PAGES); a failure to detect the format.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileW(HIMAGE image, const zb_wchar* path, uint32_t position);
/**
 * \brief Inserts the image's pages into a multi-page file held by a COM stream.
 * \param image The image.
 * \param stream An IStream*, read and write.
 * \param position The page of the file the new pages go before.
 * \return As IMG_ImageInsertPagesToFileW(). Windows only.
 * \threads_image
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToIStream(HIMAGE image, void* stream, uint32_t position);
/**
 * \brief Deletes pages of an existing file without loading it (narrow path).
 * \param path The file, narrow text.
 * \param first As for IMG_ImageDeletePagesInFileW().
 * \param count As for IMG_ImageDeletePagesInFileW().
 * \param callback As for IMG_ImageDeletePagesInFileW().
 * \param user As for IMG_ImageDeletePagesInFileW().
 * \return As IMG_ImageDeletePagesInFileW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileA(const char* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
/**
 * \brief Deletes \p count pages from page \p first of an existing file without loading
 *        it.
 * \param path The file, UTF-16; opened for reading and writing.
 * \param first The first page to delete.
 * \param count The number of pages.
 * \param callback Progress; null: none.
 * \param user Passed to \p callback.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A null path.
 * \retval RC_NOT_FOUND An empty file.
 * \retval RC_NOT_SUPPORTED_BY_FORMAT The file's format cannot do it (IMG_FORMAT_DELETE_PAGES; bitmaps).
 * \retval "an operating-system code" The file cannot be opened.
 * \retval "the format's code" No format reads the file, pages out of range, a cancel.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
/**
 * \brief Deletes pages of a file held by a COM stream.
 * \param stream An IStream*, read and write.
 * \param first The first page to delete.
 * \param count The number of pages.
 * \param callback Progress; null: none.
 * \param user Passed to \p callback.
 * \return As IMG_ImageDeletePagesInFileW(). Windows only.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInIStream(void* stream, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user);
/**
 * \brief Moves pages of an existing file without loading it (narrow path).
 * \param path The file, narrow text.
 * \param first As for IMG_ImageMovePagesInFileW().
 * \param count As for IMG_ImageMovePagesInFileW().
 * \param target As for IMG_ImageMovePagesInFileW().
 * \param callback As for IMG_ImageMovePagesInFileW().
 * \param user As for IMG_ImageMovePagesInFileW().
 * \return As IMG_ImageMovePagesInFileW().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileA(const char* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);
/**
 * \brief Moves \p count pages from page \p first before page \p target of an existing
 *        file, without loading it.
 * \param path The file, UTF-16; opened for reading and writing.
 * \param first The first page to move.
 * \param count The number of pages.
 * \param target The page (numbered before the move) the pages go before.
 * \param callback Progress; null: none.
 * \param user Passed to \p callback.
 * \return As IMG_ImageDeletePagesInFileW(), with IMG_FORMAT_MOVE_PAGES.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);
/**
 * \brief Moves pages of a file held by a COM stream.
 * \param stream An IStream*, read and write.
 * \param first The first page to move.
 * \param count The number of pages.
 * \param target The page the pages go before.
 * \param callback Progress; null: none.
 * \param user Passed to \p callback.
 * \return As IMG_ImageMovePagesInFileW(). Windows only.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInIStream(void* stream, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user);
/** @} */

/** @} */

#endif
