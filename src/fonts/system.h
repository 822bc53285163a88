// The parts of the font set-up that differ by system (system_posix.cpp,
// system_windows.cpp; the build picks one).
#pragma once

#include <ctime>
#include <filesystem>

#include "base/result.h"

namespace quoll::fonts::sys {

Result<std::filesystem::path> UserFontsDir();
// Tells the system about a font file just written.
Status Register(const std::filesystem::path& font);
// LOCALAPPDATA, where Windows Terminal keeps its settings; empty elsewhere.
std::filesystem::path LocalAppData();
std::tm LocalTime(std::time_t t);

}  // namespace quoll::fonts::sys
