// pendra-hold-file FILE RELEASE: keeps FILE open, as an editor, a viewer or a
// virus scanner would (for reading, letting others read and write it but not
// delete or replace it), until a file named RELEASE appears, and at most a
// minute. Prints "holding" once FILE is open. A tool for the Windows build's
// tests under Wine, where only another Windows process can hold a file so.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pendra-hold-file FILE RELEASE\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pendra-hold-file: cannot open %s: Windows error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  for (int waited = 0; waited < 60000 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES; waited += 20) Sleep(20);
  CloseHandle(file);
  return 0;
}
