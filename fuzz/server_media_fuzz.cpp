// Feeds arbitrary bytes to the upload decoder: it must answer with an image
// or an error, never crash, and never hand back an image of the wrong size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quoll::server::media;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto image = Decode(bytes);
  if (!image) {
    if (image.error().text.empty()) std::abort();
    return 0;
  }
  if (image->Width <= 0 || image->Height <= 0 ||
      static_cast<std::int64_t>(image->Width) * image->Height > kMaxPixels ||
      image->Pixels.size() != static_cast<std::size_t>(image->Width) * image->Height * 4) {
    std::abort();
  }
  // Small results also go through scaling and both encoders.
  if (static_cast<std::int64_t>(image->Width) * image->Height <= 4096) {
    auto half = Resize(*image, std::max(1, image->Width / 2));
    if (!half || !EncodePNG(*half) || !EncodeJPEG(*half, 80)) std::abort();
  }
  return 0;
}
