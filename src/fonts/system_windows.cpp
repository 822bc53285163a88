// The font set-up on Windows: the per-user fonts folder and its registration
// in the registry through the system's reg tool.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "fonts/system.h"

namespace quoll::fonts::sys {
namespace fs = std::filesystem;

namespace {

fs::path envPath(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v ? fs::path(v) : fs::path();
}

std::wstring widen(std::string_view s) {
  std::u8string u8(s.begin(), s.end());
  return fs::path(u8).wstring();
}

// One argument quoted for the command line as programs split it: quotes
// around, backslashes doubled where a quote follows them.
std::wstring quoteArg(const std::wstring& a) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// Runs a program with its output discarded and waits for it.
Status run(const std::vector<std::wstring>& args, const std::string& name) {
  std::wstring line;
  for (const auto& a : args) {
    if (!line.empty()) line.push_back(L' ');
    line += quoteArg(a);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi);
  DWORD startErr = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) return Error("cannot start " + name + " (error " + std::to_string(startErr) + ")");
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (code != 0) return Error(name + " exited with status " + std::to_string(code));
  return Ok();
}

}  // namespace

Result<fs::path> UserFontsDir() {
  fs::path base = LocalAppData();
  if (base.empty()) {
    fs::path home = envPath(L"USERPROFILE");
    if (home.empty()) return Error("the home directory is not known : set USERPROFILE");
    base = home / "AppData" / "Local";
  }
  return base / "Microsoft" / "Windows" / "Fonts";
}

Status Register(const fs::path& font) {
  // The font for this user only: no administrator rights needed.
  return run({L"reg", L"add", L"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
              L"/v", widen(std::string(kFamily) + " (TrueType)"), L"/t", L"REG_SZ", L"/d",
              font.wstring(), L"/f"},
             "reg");
}

fs::path LocalAppData() { return envPath(L"LOCALAPPDATA"); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace quoll::fonts::sys
