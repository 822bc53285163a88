// The media of a post: the block inside its card (pictures drawn by the
// renderer of the mode in force, or caption lines when pictures are off),
// the one-line label of an item, the loading of pictures into the run's
// store, and /view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/block.h"
#include "base/result.h"

namespace quoll::api {
struct Post;
struct Media;
}  // namespace quoll::api
namespace quoll::render {
struct Image;
}

namespace quoll::app {

class App;

// The stored size of a picture to fetch for showing it `width` columns wide:
// W320, W640, or past 640 pixels the original (a video's poster).
std::string imagePath(const App& a, int width, const api::Media& m);
// A decoded picture: from the run's store, or through the media cache (and
// then stored). A failure stores nothing.
Result<std::shared_ptr<const render::Image>> loadImage(App& a, const std::string& path);
// Loads the pictures of a page of posts into the store, at most six at a
// time, and returns when all are done.
void prefetch(App& a, const std::vector<api::Post>& posts);

// A picture rendered into at most width x height cells, after `margin` spaces.
Block imageBlock(App& a, const render::Image& picture, int width, int height, int margin);
void printImage(App& a, const render::Image& picture, int width, int height, int margin);
// The media block of a post; large for /view.
Block mediaBlock(App& a, const api::Post& p, bool large);
void printMedia(App& a, const api::Post& p, bool large);
// One uncoloured line describing a media item.
std::string mediaLabel(const App& a, const api::Media& m);

}  // namespace quoll::app
