/**
 * \file zorlib40/api_core.h
 * \brief Handles, error texts, memory and the process-wide swap defaults.
 * Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_CORE_H
#define ZORLIB40_API_CORE_H

/**
 * \defgroup core Handles, error texts, memory and swap defaults
 * \brief Testing handles, turning result codes into text, the memory functions and
 *        the process-wide swap defaults.
 * @{
 */

/**
 * \brief Tests whether a pointer is a live image handle.
 * \param handle Any pointer.
 * \retval RC_OK The 136 bytes at \p handle are readable and writable and tagged "GMIX".
 * \retval RC_INVALID_ARG Otherwise (null, unreadable memory, a page handle, a destroyed
 *         image).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidImageHandle(const void* handle);
/**
 * \brief Tests whether a pointer is a live page handle.
 * \param handle Any pointer.
 * \retval RC_OK The 1288 bytes at \p handle are readable and writable and tagged "EGAP".
 * \retval RC_INVALID_ARG Otherwise (null, unreadable memory, an image handle, a
 *         destroyed page).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidPageHandle(const void* handle);
/**
 * \brief Writes the message text of a result code.
 * \param code Any result code.
 * \param[out] buffer Narrow text buffer, required.
 * \param size Its size in characters, at least 1.
 * \return The length written (without the terminator), or a negative code of the base
 *         runtime's FormatError(): RC_INVALID_ARG (null buffer, size below 1),
 *         RC_NOT_FOUND (no text for the code), RC_BUFFER_TOO_SMALL (the text was cut to
 *         size - 1 characters).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatErrorCode(ZRESULT code, char* buffer, int32_t size);
/**
 * \brief Writes the name of a result code's facility ("Lumetra" for the library's own
 *        codes, "FormatBmp", "FormatxMF", or the name a plug-in registered).
 * \param code Any result code.
 * \param[out] buffer Narrow text buffer, required.
 * \param size Its size in characters, at least 1.
 * \return As IMG_Err_FormatErrorCode().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatFacility(ZRESULT code, char* buffer, int32_t size);
/**
 * \brief Writes the name of a result code's severity (success, warning, error, severe
 *        error).
 * \param code Any result code.
 * \param[out] buffer Narrow text buffer, required.
 * \param size Its size in characters, at least 1.
 * \return As IMG_Err_FormatErrorCode().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatSeverity(ZRESULT code, char* buffer, int32_t size);
/**
 * \brief Allocates memory with the base runtime's allocator, the allocator of every
 *        block the library hands to the host.
 * \param size Bytes wanted.
 * \return The block, or null when memory is short.
 * \par Ownership
 * The caller frees the block with ZOR_Free().
 * \threads_any
 */
ZOR_EXTERN void* ZOR_CALL ZOR_Alloc(uint32_t size);
/**
 * \brief Frees memory from ZOR_Alloc() or handed out by the library.
 * \param pointer The block; null does nothing.
 * \threads_any
 */
ZOR_EXTERN void ZOR_CALL ZOR_Free(void* pointer);

/**
 * \brief Sets the swap settings that pages created afterwards take.
 *
 * A page keeps its pixels in memory or, when they are large, in a temporary file
 * ("zor" prefix) in its swap folder, mapped in views; IMG_PageSetSwapParamsW() changes
 * one page's settings.
 * \param folder Folder of the swap files, UTF-16; null or empty: the system's
 *        temporary folder. It must exist and be writable.
 * \param viewSize Bytes of a swap file mapped at once; at least 64 KiB (a smaller
 *        value, 0 included, is stored as 64 KiB). The initial default is 4 MiB.
 * \param threshold Pixel areas above this many bytes go to a file (mode 0), stored
 *        clamped to 64 KiB .. 1 GiB (0 gives 64 KiB). The initial default is 128 MiB.
 * \param mode 1: a file as soon as the area reaches 64 KiB; 2: memory unless the area
 *        exceeds 1 GiB; any other value: memory unless it exceeds the threshold. The
 *        area is the unpadded pixel bytes, ((bits per pixel * width + 7) / 8) * height.
 *        A store that cannot be had in memory falls back to a file.
 * \retval RC_OK The defaults are set.
 * \retval "negative code of _CheckPath()" The folder does not exist (RC_NOT_FOUND) or is
 *         not a writable folder (RC_OS_ERROR(5)); nothing changed.
 * \retval RC_OUT_OF_MEMORY Nothing changed.
 * \threads_global
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsW(const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
/**
 * \brief IMG_SetDefaultSwapParamsW() with a narrow folder name.
 * \param folder Folder of the swap files, narrow text (converted to UTF-16); null or
 *        empty: the system's temporary folder.
 * \param viewSize As for IMG_SetDefaultSwapParamsW().
 * \param threshold As for IMG_SetDefaultSwapParamsW().
 * \param mode As for IMG_SetDefaultSwapParamsW().
 * \return As IMG_SetDefaultSwapParamsW().
 * \threads_global
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsA(const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);

/** @} */

#endif
