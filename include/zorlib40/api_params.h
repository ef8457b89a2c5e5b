/**
 * \file zorlib40/api_params.h
 * \brief A page's format parameters. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_PARAMS_H
#define ZORLIB40_API_PARAMS_H

/**
 * \defgroup params Format parameters
 * \brief Typed values under four-character keys that every page carries.
 *
 * A format puts what it read from a file there ('FMT ' the format's id, 'DPIX' and
 * 'DPIY' the resolution, 'ITYP' the image type, and keys of its own); a host puts the
 * options for saving there. A save writes the pages in the format whose id the first
 * page's 'FMT ' holds: IMG_PageFillDefaultFormatParams() or
 * IMG_PageCorrectFormatParams() set it together with that format's save options.
 * IMG_GetFormatSaveParams() describes which keys and values a format takes.
 *
 * Every call here tests the page handle only (RC_INVALID_ARG), so it works on pages
 * that wait for decoding too. Entries are kept in key order.
 * @{
 */

/** \name Parameter types
 *  @{ */
#define IMG_PARAM_STRING 2u /**< UTF-16 text */
#define IMG_PARAM_LONG 4u /**< a signed 32-bit integer */
#define IMG_PARAM_DOUBLE 5u /**< a double */
#define IMG_PARAM_UNKNOWN 11u /**< a block of bytes */
/** @} */

/** \name Keys
 *  @{ */
/** \brief A four-character key: IMG_KEY('F', 'M', 'T', ' ') is 0x464D5420. */
#define IMG_KEY(a, b, c, d) (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define IMG_KEY_FORMAT IMG_KEY('F', 'M', 'T', ' ') /**< long: the id of the format the page was read from or is to be saved in (IMG_GetFormatID()) */
#define IMG_KEY_DPIX IMG_KEY('D', 'P', 'I', 'X') /**< long: horizontal resolution, dots per inch */
#define IMG_KEY_DPIY IMG_KEY('D', 'P', 'I', 'Y') /**< long: vertical resolution, dots per inch */
#define IMG_KEY_IMAGE_TYPE IMG_KEY('I', 'T', 'Y', 'P') /**< long: the image type a file stores (1 "1 (Mono)", 2 "1 (Indexed)", 5 "4 (Indexed)", 9 "8 (Indexed)", 19 "15 (Hi-Color)", 20 "16 (Hi-Color)", 16 "24 (True-Color)", 21 "32 (True-Color)") */
/** @} */

/** \name Reading
 *  @{ */
/**
 * \brief Reads a long parameter.
 * \param page The page.
 * \param key Four-character key (IMG_KEY()).
 * \param[out] value Optional.
 * \retval RC_OK
 * \retval RC_PARAMETER_NOT_SET No entry of that key, or one of another type.
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatLongParameter(HPAGE page, uint32_t key, int32_t* value);
/**
 * \brief Reads a double parameter.
 * \param page The page.
 * \param key Four-character key.
 * \param[out] value Optional.
 * \retval RC_OK
 * \retval RC_PARAMETER_NOT_SET No entry of that key, or one of another type.
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatDoubleParameter(HPAGE page, uint32_t key, double* value);
/**
 * \brief Reads a text parameter.
 * \param page The page.
 * \param key Four-character key.
 * \param[out] buffer Optional; receives at most \p size - 1 characters and a terminator.
 * \param size Size of \p buffer in characters.
 * \return A character count: with no buffer or a size below 1 the text's length + 1,
 *         otherwise min(\p size, length + 1). Or a failure: RC_PARAMETER_NOT_SET (no
 *         text entry of that key), RC_INVALID_ARG (a bad handle).
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatStringParameterW(HPAGE page, uint32_t key, zb_wchar* buffer, int32_t size);
/**
 * \brief Reads a block-of-bytes parameter.
 * \param page The page.
 * \param key Four-character key.
 * \param[out] buffer Optional; receives min(the block's size, \p size) bytes.
 * \param size Size of \p buffer in bytes.
 * \return Without a buffer the block's size in bytes, else the number of bytes copied.
 *         Or a failure: RC_PARAMETER_NOT_SET, RC_INVALID_ARG.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatUnknownParameter(HPAGE page, uint32_t key, void* buffer, uint32_t size);
/**
 * \brief The number of entries.
 * \param page The page.
 * \param[out] count Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamsCount(HPAGE page, uint32_t* count);
/**
 * \brief The type of the entry of a key.
 * \param page The page.
 * \param key Four-character key.
 * \param[out] type Optional: IMG_PARAM_STRING, _LONG, _DOUBLE or _UNKNOWN.
 * \retval RC_OK
 * \retval RC_PARAMETER_NOT_SET No entry of that key.
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamType(HPAGE page, uint32_t key, uint32_t* type);
/**
 * \brief The type and key of the index-th entry, in key order (to list them all).
 * \param page The page.
 * \param index 0 .. IMG_PageGetFormatParamsCount() - 1.
 * \param[out] type Optional.
 * \param[out] key Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or an index beyond the entries.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamTypeID(HPAGE page, uint32_t index, uint32_t* type, uint32_t* key);
/** @} */

/** \name Writing
 *  A setter inserts the entry or replaces its value; an entry of the key with another
 *  type is replaced by one of the new type.
 *  @{ */
/**
 * \brief Sets a long parameter.
 * \param page The page.
 * \param key Four-character key.
 * \param value The value.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, or the entry could not be stored (memory); the
 *         list is as it was.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatLongParameter(HPAGE page, uint32_t key, int32_t value);
/**
 * \brief Sets a double parameter.
 * \param page The page.
 * \param key Four-character key.
 * \param value The value.
 * \return As IMG_PageSetFormatLongParameter().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatDoubleParameter(HPAGE page, uint32_t key, double value);
/**
 * \brief Sets a text parameter (the text is copied).
 * \param page The page.
 * \param key Four-character key.
 * \param text UTF-16 text; null stores an empty text.
 * \return As IMG_PageSetFormatLongParameter().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatStringParameterW(HPAGE page, uint32_t key, const zb_wchar* text);
/**
 * \brief Sets a block-of-bytes parameter (the bytes are copied).
 * \param page The page.
 * \param key Four-character key.
 * \param bytes The bytes; may be null when \p count is 0.
 * \param count Number of bytes.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, \p bytes null with a count, or the entry could
 *         not be stored.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatUnknownParameter(HPAGE page, uint32_t key, const void* bytes, uint32_t count);
/**
 * \brief Removes the entry of a key, if there is one.
 * \param page The page.
 * \param key Four-character key.
 * \retval RC_OK Removed, or there was none.
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParameterValue(HPAGE page, uint32_t key);
/**
 * \brief Removes every entry.
 * \param page The page.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParams(HPAGE page);
/**
 * \brief Makes the target's list a deep copy of the source's (texts and blocks copied).
 * \param target The page whose list is replaced.
 * \param source The page copied from; the same page as \p target does nothing.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \retval RC_OUT_OF_MEMORY
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyFormatParams(HPAGE target, HPAGE source);
/** @} */

/** \name Preparing a save
 *  @{ */
/**
 * \brief Gives the page a format's save options and nothing else: the list is emptied,
 *        'FMT ' set to the format's id, and every save parameter of the format set to
 *        its default for a page of this pixel format.
 *
 * The image type ('ITYP') comes from the format's table for the page's format (a
 * 24-bit page saved as a bitmap gets 16, "24 (True-Color)"); each further save
 * parameter takes the default of its description (and a chosen value's
 * sub-parameters theirs).
 * \param page The page.
 * \param formatIndex A registry index, below IMG_GetSupportedFormatsCount().
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or format index.
 * \retval RC_FAILED The format's parameter descriptions are unusable.
 * \retval RC_OUT_OF_MEMORY
 * \retval "the format's code" Its descriptions could not be had.
 * On failure the list is as it was.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillDefaultFormatParams(HPAGE page, uint32_t formatIndex);
/**
 * \brief Sets 'FMT ' to a format's id and brings the page's save options into that
 *        format's accepted values, keeping the entries that are fine and those the
 *        format does not describe.
 *
 * An image type the format accepts stays; one it cannot write is replaced by the type
 * the format's table names for it, and without any the page's pixel format decides
 * (as IMG_PageFillDefaultFormatParams()). Every save parameter whose entry is missing,
 * of the wrong type or outside the description's values or bounds takes the default.
 * \param page The page.
 * \param formatIndex A registry index, below IMG_GetSupportedFormatsCount().
 * \return As IMG_PageFillDefaultFormatParams().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrectFormatParams(HPAGE page, uint32_t formatIndex);
/** @} */

/** @} */

#endif
