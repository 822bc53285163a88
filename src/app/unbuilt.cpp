// Commands whose handlers are not built yet answer with a clear error.
#include <fmt/format.h>

#include "app/commands.h"

namespace quoll::app {
namespace {
Status notBuilt(const Call& c) { return Error(fmt::format("{} is not built yet", c.Name)); }
}  // namespace

#define UNBUILT(name) \
  Status name(App&, const Call& c) { return notBuilt(c); }

UNBUILT(cmdDownload)
UNBUILT(cmdPlay)
UNBUILT(cmdGIF)
UNBUILT(cmdBadApple)

}  // namespace quoll::app
