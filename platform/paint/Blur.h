#pragma once

#include <cairo.h>

namespace platform {

// A Gaussian-looking blur made of three box-blur passes per axis, the classic approximation whose
// error is far below what the eye sees behind a frosted panel. Edges repeat their outermost pixel,
// so a blurred wallpaper does not darken towards the screen border.
//
// Works on premultiplied ARGB32 image surfaces in place. `radius` is the standard deviation in
// pixels; 0 or less leaves the pixels as they are.
void blurImageSurface(cairo_surface_t* surface, double radius);

// Returns a new image surface holding `source` (any size) blurred with `radius` points, rendered
// at `width` x `height` pixels. The blur itself runs on a copy downscaled by `downscale`, which
// keeps a full-screen blur to a few milliseconds; the caller scales the result back up when it
// paints. The result is `downscale` times smaller than width x height, rounded up.
// Returns nullptr when the sizes are not positive.
cairo_surface_t* makeBlurredCopy(cairo_surface_t* source, int width, int height, double radius, int downscale);

}  // namespace platform
