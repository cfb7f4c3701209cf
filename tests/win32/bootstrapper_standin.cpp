// Stands in for Microsoft's WebView2 bootstrapper in the installer check: appends its command-line arguments as
// one line to the file named by NUBO_BOOTSTRAPPER_RECORD and installs nothing.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t record[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"NUBO_BOOTSTRAPPER_RECORD", record, MAX_PATH) == 0) return 3;
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i == 1 ? L"" : L" ") + std::wstring(argv[i]);
  line += L"\n";
  std::string bytes(static_cast<std::size_t>(line.size()) * 4, '\0');
  bytes.resize(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(),
                                                   static_cast<int>(bytes.size()), nullptr, nullptr)));
  FILE* out = _wfopen(record, L"ab");
  if (out == nullptr) return 4;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0 ? 0 : 5;
}
