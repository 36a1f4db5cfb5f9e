#include "pdf/canvas/imaging_engine.h"

#include <lcms2.h>
#include <png.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<TImagingStatus> status{TImagingStatus::NotTried};
std::mutex binding;

void Silent(cmsContext, cmsUInt32Number, const char*) {}

bool CanMakeSRGB() {
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (context == nullptr) return false;
  cmsSetLogErrorHandlerTHR(context, Silent);
  cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(context);
  const bool made = profile != nullptr;
  if (made) cmsCloseProfile(profile);
  cmsDeleteContext(context);
  return made;
}

}  // namespace

TImagingStatus ImagingStatus() { return status.load(); }

TImagingStatus LoadGdiPlus(std::string_view name) {
  const std::lock_guard<std::mutex> lock(binding);
  TImagingStatus result = TImagingStatus::NotLoaded;
  if (name.empty() || name == kImagingEngineName) {
    const bool current = png_access_version_number() >= PNG_LIBPNG_VER &&
                         cmsGetEncodedCMMversion() >= LCMS_VERSION;
    result = current && CanMakeSRGB() ? TImagingStatus::Ready : TImagingStatus::Incomplete;
  }
  status.store(result);
  return result;
}

TImageEncoder FindEncoder(std::string_view mimeType) {
  if (ImagingStatus() != TImagingStatus::Ready) return TImageEncoder::None;
  if (mimeType == "image/bmp") return TImageEncoder::Bmp;
  if (mimeType == "image/png") return TImageEncoder::Png;
  return TImageEncoder::None;
}
