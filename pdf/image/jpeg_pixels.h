// JPEG (DCT) data decoded to pixels, for the one place that needs them: merging a mask into
// a JPEG image's PNG. JPEG data is otherwise written as stored and never decoded.
//
// Grey and three-component (YCbCr, RGB) JPEGs decode through libjpeg into a 24-bit bitmap;
// four-component ones (CMYK, YCCK, whose inversion conventions PDF producers disagree on)
// and damaged data do not: false, and the bitmap is left empty. libjpeg's messages are
// never printed; sizes beyond the bitmap's limit are refused before anything is allocated.
#pragma once

#include <string_view>

class TBitmap;

bool DecodeJpegPixels(std::string_view data, TBitmap& bitmap);

// The component count of the first frame header (SOFn, ITU-T T.81 B.2.2); 0 when the data
// holds none before its first scan.
int JpegComponents(std::string_view data);
