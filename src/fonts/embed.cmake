# Writes a C++ source that holds a file's bytes: cmake -DINPUT=... -DOUTPUT=...
# -DCOMPLETE=ON|OFF -P embed.cmake. The file is embedded unchanged.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
if(COMPLETE)
  set(complete true)
else()
  set(complete false)
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time.
#include \"fonts/fonts.h\"

namespace quoll::fonts {
namespace {
const unsigned char kFont[] = {
${bytes}};
}  // namespace

std::string_view FontData() {
  return {reinterpret_cast<const char*>(kFont), sizeof kFont};
}
bool FontIsComplete() { return ${complete}; }

}  // namespace quoll::fonts
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
