// The decoder's codec paths: CCITT fax, JBIG2 and JPEG 2000 data, and the colour-managed
// redraw of ICC-based images. Until their codecs are wired in, each path leaves the bitmap
// empty (the image yields an empty file) and the redraw leaves the bitmap as decoded, which
// is also what happens when no colour-management engine is available.
#include "pdf/image/image_decoder.h"

#include <exception>
#include <utility>

#include "pdf/image/jpeg2000_bitmap.h"

void TPDFImageDecoder::DecodeCCITT() {}

void TPDFImageDecoder::DecodeJBIG2() {}

void TPDFImageDecoder::DecodeJPX() {
  TJpeg2000Bitmap image;
  try {
    image.LoadFromBytes(view_);
  } catch (const std::exception&) {
    return;  // the bitmap stays empty, and so does the image's file
  }
  bitmap_ = std::move(static_cast<TBitmap&>(image));
  if (family_ == "Indexed") ExpandIndexedCMYK();
}

void TPDFImageDecoder::ApplyICCProfile() {}
