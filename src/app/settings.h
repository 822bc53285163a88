// /set: the nine settings listed or changed, and the test picture drawn
// after a change that affects how pictures look.
#pragma once

#include <array>

#include "render/image.h"

namespace quoll::app {

class App;

// Draws the test picture at the media width, and a caption with the mode.
void demo(App& a);
// A colour wheel of 96 x 96 pixels on a dark grey ground: hue by angle,
// saturation from white at the centre to full at the rim.
render::Image testPattern();
// Hue, saturation and value from 0 to 1 as red, green and blue from 0 to 255.
std::array<int, 3> hsv(double h, double s, double v);

}  // namespace quoll::app
