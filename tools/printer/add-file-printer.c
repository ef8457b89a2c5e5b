/* Adds the PostScript file printer to the Wine prefix (run by tools/wine-prefix.sh):
 * Wine's PostScript driver with the description generic.ppd (already copied into the
 * driver folder), the port "FILE:", and the printer made the default. Running it again
 * changes nothing. Exit code 0 when the printer is there afterwards. */
#include <windows.h>
#include <stdio.h>
#include <winspool.h>

static const wchar_t kDriver[] = L"Wine PostScript Driver";

int wmain(int argc, wchar_t** argv) {
  const wchar_t* name = argc > 1 ? argv[1] : L"zorlib40 file printer";
  DRIVER_INFO_3W driver;
  ZeroMemory(&driver, sizeof driver);
  driver.cVersion = 3;
  driver.pName = (LPWSTR)kDriver;
  driver.pEnvironment = (LPWSTR)L"Windows x64";
  driver.pDriverPath = (LPWSTR)L"wineps.drv";
  driver.pDataFile = (LPWSTR)L"generic.ppd";
  driver.pConfigFile = (LPWSTR)L"wineps.drv";
  if (!AddPrinterDriverW(NULL, 3, (BYTE*)&driver) && GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    fprintf(stderr, "AddPrinterDriverW failed: %lu\n", GetLastError());
    return 1;
  }
  PRINTER_INFO_2W printer;
  ZeroMemory(&printer, sizeof printer);
  printer.pPrinterName = (LPWSTR)name;
  printer.pPortName = (LPWSTR)L"FILE:";
  printer.pDriverName = (LPWSTR)kDriver;
  printer.pPrintProcessor = (LPWSTR)L"WinPrint";
  printer.pDatatype = (LPWSTR)L"RAW";
  printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(NULL, 2, (BYTE*)&printer);
  if (h) {
    ClosePrinter(h);
  } else if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) {
    fprintf(stderr, "AddPrinterW failed: %lu\n", GetLastError());
    return 1;
  }
  if (!SetDefaultPrinterW(name)) {
    fprintf(stderr, "SetDefaultPrinterW failed: %lu\n", GetLastError());
    return 1;
  }
  /* What the tests rely on: a printer device context of this printer. */
  HDC dc = CreateDCW(NULL, name, NULL, NULL);
  if (!dc) {
    fprintf(stderr, "CreateDCW failed: %lu\n", GetLastError());
    return 1;
  }
  printf("%ls: %d x %d dpi, %d x %d pixels\n", name, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), GetDeviceCaps(dc, HORZRES),
         GetDeviceCaps(dc, VERTRES));
  DeleteDC(dc);
  return 0;
}
