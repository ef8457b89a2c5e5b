/* Handles, error texts and memory. Included by zorlib40.h. */
#ifndef ZORLIB40_API_CORE_H
#define ZORLIB40_API_CORE_H

/* RC_OK when the 136 bytes at `handle` are readable and writable and tagged "GMIX". */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidImageHandle(const void* handle);
/* RC_OK when the 1288 bytes at `handle` are readable and writable and tagged "EGAP". */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidPageHandle(const void* handle);
/* Write the code's message, its facility's name or its severity's name into a narrow
 * buffer; the base runtime's answer (length written, or a failure code) is returned. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatErrorCode(ZRESULT code, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatFacility(ZRESULT code, char* buffer, int32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatSeverity(ZRESULT code, char* buffer, int32_t size);
/* Memory the library hands out is allocated and freed with these. */
ZOR_EXTERN void* ZOR_CALL ZOR_Alloc(uint32_t size);
ZOR_EXTERN void ZOR_CALL ZOR_Free(void* pointer);

/* Process-wide swap defaults for pages created afterwards (set before creating pages). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsA(const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsW(const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);

#endif
