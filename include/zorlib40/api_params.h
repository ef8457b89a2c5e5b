/* A page's format parameters: typed values under four-character keys ('FMT ', 'DPIX',
 * 'DPIY', 'ITYP', and each format's own). Included by zorlib40.h. */
#ifndef ZORLIB40_API_PARAMS_H
#define ZORLIB40_API_PARAMS_H

#define IMG_PARAM_STRING 2u
#define IMG_PARAM_LONG 4u
#define IMG_PARAM_DOUBLE 5u
#define IMG_PARAM_UNKNOWN 11u /* a block of bytes */

#define IMG_KEY(a, b, c, d) (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define IMG_KEY_FORMAT IMG_KEY('F', 'M', 'T', ' ')
#define IMG_KEY_DPIX IMG_KEY('D', 'P', 'I', 'X')
#define IMG_KEY_DPIY IMG_KEY('D', 'P', 'I', 'Y')
#define IMG_KEY_IMAGE_TYPE IMG_KEY('I', 'T', 'Y', 'P')

/* Getters give RC_PARAMETER_NOT_SET when the key is absent or of another type. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatLongParameter(HPAGE page, uint32_t key, int32_t* value);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatDoubleParameter(HPAGE page, uint32_t key, double* value);
/* Returns a character count (as the text getters of zorlib40.h) or a failure code. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatStringParameterW(HPAGE page, uint32_t key, zb_wchar* buffer, int32_t size);
/* Returns the byte count (no buffer) or the bytes copied, min(count, size). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatUnknownParameter(HPAGE page, uint32_t key, void* buffer, uint32_t size);
/* Setters insert or replace (retyping an entry of another type). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatLongParameter(HPAGE page, uint32_t key, int32_t value);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatDoubleParameter(HPAGE page, uint32_t key, double value);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatStringParameterW(HPAGE page, uint32_t key, const zb_wchar* text);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatUnknownParameter(HPAGE page, uint32_t key, const void* bytes, uint32_t count);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParameterValue(HPAGE page, uint32_t key);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParams(HPAGE page);
/* The target's list becomes a deep copy of the source's. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyFormatParams(HPAGE target, HPAGE source);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamsCount(HPAGE page, uint32_t* count);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamType(HPAGE page, uint32_t key, uint32_t* type);
/* The index-th entry (in key order): its type and key. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamTypeID(HPAGE page, uint32_t index, uint32_t* type, uint32_t* key);
/* Empties the list, sets 'FMT ' to the format's id and fills in the format's save
 * defaults for a page of this pixel format. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillDefaultFormatParams(HPAGE page, uint32_t formatIndex);
/* Sets 'FMT ' to the format's id and brings every save parameter into the format's
 * accepted values (replacing the others by defaults), keeping unrelated entries. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrectFormatParams(HPAGE page, uint32_t formatIndex);

#endif
