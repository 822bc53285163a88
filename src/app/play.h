// Videos in the shell: /play, /badapple, and the moving profile picture.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace quoll::api {
struct Media;
}  // namespace quoll::api

namespace quoll::app {

class App;

// Columns of a /play frame on a terminal `cols` wide with the width setting:
// cols - 10, or 3 x setting / 2 when the setting is smaller, never more than
// cols - 10 nor 160.
int playWidth(int cols, int64_t setting);
// Whether /play takes the HD strip: it exists, the renderer draws pixels and
// the normal frames would be enlarged by more than a quarter.
bool useHD(const api::Media& m, bool graphics, int width, int cellW);

// Loops a video profile picture twice in 14 x 7 cells, indented by 2; any
// key stops it. The rows it took.
Result<int> playAvatar(App& a, const api::Media& avatar);

}  // namespace quoll::app
