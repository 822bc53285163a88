// Whole-file reads and atomic writes on Windows: the temporary file replaces
// the target with MoveFileEx, since rename there refuses an existing target.
#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/files.h"

namespace quoll {
namespace fs = std::filesystem;

namespace {

// Takes the English system text for the code, trims trailing newlines, carriage returns and
// periods, and lowercases it. An empty text becomes "error <code>".
std::string reason(DWORD err) {
  char buf[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           err, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), buf, sizeof buf, nullptr);
  std::string s(buf, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  if (s.empty()) s = "error " + std::to_string(err);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The path as UTF-8: path::string() would throw on a name that the ANSI
// code page cannot spell.
std::string text(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Error cannotWrite(const fs::path& path, DWORD err) {
  return Error("cannot write " + text(path) + " : " + reason(err));
}

}  // namespace

Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + text(path));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error("cannot read " + text(path));
  return ss.str();
}

// Windows keeps no Unix modes: the directories and files get the user's
// default permissions.
Status MakeDirs(const fs::path& dir, unsigned) {
  if (dir.empty()) return Ok();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec && !fs::is_directory(dir)) {
    return Error("cannot create the directory " + text(dir) + " : " + ec.message());
  }
  return Ok();
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, unsigned, unsigned dir_mode) {
  fs::path dir = path.parent_path();
  if (auto err = MakeDirs(dir, dir_mode)) return err;
  std::random_device rd;
  HANDLE h = INVALID_HANDLE_VALUE;
  fs::path tmp;
  // CREATE_NEW fails when the name exists. Only that failure leads to another random name, up to
  // 16 tries. Any other error ends the loop and is reported.
  for (int tries = 0; tries < 16 && h == INVALID_HANDLE_VALUE; ++tries) {
    tmp = (dir.empty() ? fs::path(".") : dir) /
          (L"." + path.filename().wstring() + L"." + std::to_wstring(rd()));
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return cannotWrite(path, GetLastError());
  auto fail = [&](DWORD err) {
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return cannotWrite(path, err);
  };
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // WriteFile takes a DWORD count, so the data goes in chunks of at most 1 GiB (1 << 30). The
    // loop advances by the bytes actually written.
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(h, p, chunk, &wrote, nullptr)) return fail(GetLastError());
    p += wrote;
    left -= wrote;
  }
  // The data is flushed to disk before the handle is closed and the file is moved.
  if (!FlushFileBuffers(h)) return fail(GetLastError());
  CloseHandle(h);
  // MOVEFILE_REPLACE_EXISTING lets the temporary file replace an existing target, and
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return cannotWrite(path, err);
  }
  return Ok();
}

}  // namespace quoll
