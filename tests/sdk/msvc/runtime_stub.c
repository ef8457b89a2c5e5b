/* The start-up a C runtime would provide, for programs built for the MSVC ABI without
 * one (see msvc-abi.cmake): the entry point calls main and ends the process with its
 * result; _fltused is the symbol the compiler references when floating point is used. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
int main(void);
int _fltused = 0;

void zor_start(void) { ExitProcess((unsigned int)main()); }
