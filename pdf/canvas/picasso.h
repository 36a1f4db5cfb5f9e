// TPDFPicasso: the drawing surface the image decoder colour-manages bitmaps with. It
// converts the surface's own pixels from an ICC profile to sRGB in place (ConvertCanvas,
// the image decoder's way); it decodes an image held in memory (PNG or BMP), converts it
// from the ICC profile embedded in it to sRGB and draws it scaled into a rectangle of the
// surface (DrawImageStream); and it re-encodes images.
//
// Attaching binds the imaging engine (imaging_engine.h) when no attempt was made yet: the
// canvas works in mode 2 when the engine is ready, else in mode 1, where drawing does
// nothing and conversion fails. Nothing here throws; an image that cannot be decoded draws
// nothing, and a profile that cannot be applied leaves the colours as they are.
//
// The canvas keeps a pointer to the surface's pixels, which must outlive its drawing calls;
// it owns nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/canvas/imaging_engine.h"

struct TGDIPlusSettings {
  // The imaging engine to bind; empty for the built-in one.
  std::string LibraryName;
  // Bilinear scaling with half-pixel centres; without it, nearest neighbour.
  bool HighQuality = true;
};

// Pixels to draw on: 24 bits (blue, green, red) or 32 bits (the fourth byte is left alone).
struct TCanvasSurface {
  std::uint8_t* Pixels = nullptr;  // the first byte of the top row
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::ptrdiff_t RowStep = 0;  // bytes from a row to the one below it; negative when bottom-up
  int BitsPerPixel = 24;
};

struct TCanvasRect {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

class TPDFPicasso {
 public:
  void AttachCanvas(const TCanvasSurface& canvas, const TGDIPlusSettings& settings);
  // 0 unattached, 1 without the engine, 2 with it.
  int Mode() const { return mode_; }

  // Mode 2: decodes the image in `stream` and draws it into `rect` (clipped to the surface),
  // converted from its embedded profile when colourManaged. Alpha blends over what is there.
  void DrawImageStream(std::string_view stream, bool colourManaged, const TCanvasRect& rect);
  // Mode 2: converts the surface's pixels in place from `profile` to sRGB: the pixels that
  // DrawImageStream gives when it draws the surface's own image, embedding that profile,
  // over the whole surface, without writing or decoding an image. A profile longer than an
  // image may embed (kMaxEmbeddedProfileBytes) is not applied. True when the pixels were
  // converted; the profile's rules are ConvertToSRGB's (colour_profile.h).
  bool ConvertCanvas(std::string_view profile);
  // Mode 2: appends the image in `source`, encoded with `encoder`, to `target`; true only when
  // that succeeded.
  bool ConvertImageStream(std::string_view source, std::string& target,
                          TImageEncoder encoder) const;

  TImageEncoder BmpEncoder = TImageEncoder::None;
  TImageEncoder PngEncoder = TImageEncoder::None;

 private:
  TGDIPlusSettings settings_;
  TCanvasSurface canvas_;
  int mode_ = 0;
};
