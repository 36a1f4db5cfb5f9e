#include "pdf/canvas/colour_profile.h"

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 19;
// Little CMS transforms stop scaling beyond a few threads on memory bandwidth.
constexpr unsigned kMaxTransformThreads = 4;

void Silent(cmsContext, cmsUInt32Number, const char*) {}

struct TContextDeleter {
  void operator()(void* context) const { cmsDeleteContext(static_cast<cmsContext>(context)); }
};
struct TProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
struct TTransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform)); }
};
using TContext = std::unique_ptr<std::remove_pointer_t<cmsContext>, TContextDeleter>;
using TProfile = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, TProfileDeleter>;
using TTransform = std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, TTransformDeleter>;

bool ConvertibleClass(cmsProfileClassSignature kind) {
  return kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass ||
         kind == cmsSigColorSpaceClass;
}

// Runs the transform over the rows in place, split over threads for big images. The
// transform is made without Little CMS's one-pixel cache, so threads may share it.
void TransformRows(cmsHTRANSFORM transform, const TPixelRows& rows) {
  auto run = [&](std::int32_t from, std::int32_t to) {
    if (to <= from) return;
    std::uint8_t* first = rows.First + static_cast<std::size_t>(from) * rows.Stride;
    const auto stride = static_cast<cmsUInt32Number>(rows.Stride);
    cmsDoTransformLineStride(transform, first, first, static_cast<cmsUInt32Number>(rows.Width),
                             static_cast<cmsUInt32Number>(to - from), stride, stride, 0, 0);
  };
  const std::int64_t pixels = std::int64_t{rows.Width} * rows.Height;
  unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxTransformThreads);
  threads = static_cast<unsigned>(std::min<std::int64_t>(threads, pixels / kPixelsPerThread));
  if (threads <= 1) {
    run(0, rows.Height);
    return;
  }
  std::vector<std::thread> workers;
  const std::int32_t share = rows.Height / static_cast<std::int32_t>(threads);
  for (unsigned i = 1; i < threads; ++i)
    workers.emplace_back(run, share * static_cast<std::int32_t>(i),
                         i + 1 == threads ? rows.Height : share * static_cast<std::int32_t>(i + 1));
  run(0, share);
  for (std::thread& worker : workers) worker.join();
}

// Each pixel's grey level (ITU-R BT.601 weights, exact for grey pixels) through the 256
// colours the profile gives the levels.
bool TransformGrey(cmsHTRANSFORM transform, const TPixelRows& rows) {
  std::array<std::uint8_t, 256> levels{};
  for (int v = 0; v < 256; ++v) levels[v] = static_cast<std::uint8_t>(v);
  std::array<std::uint8_t, 3 * 256> colours{};
  cmsDoTransform(transform, levels.data(), colours.data(), 256);
  for (std::int32_t y = 0; y < rows.Height; ++y) {
    std::uint8_t* p = rows.First + static_cast<std::size_t>(y) * rows.Stride;
    for (std::int32_t x = 0; x < rows.Width; ++x, p += rows.Channels) {
      const unsigned grey = (29u * p[0] + 150u * p[1] + 77u * p[2] + 128u) >> 8;
      p[0] = colours[3 * grey];
      p[1] = colours[3 * grey + 1];
      p[2] = colours[3 * grey + 2];
    }
  }
  return true;
}

}  // namespace

bool ConvertToSRGB(std::string_view profile, const TPixelRows& rows) {
  if (profile.empty() || profile.size() > UINT32_MAX || rows.First == nullptr ||
      rows.Width <= 0 || rows.Height <= 0 || (rows.Channels != 3 && rows.Channels != 4))
    return false;
  const TContext context(cmsCreateContext(nullptr, nullptr));
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context.get(), Silent);
  const TProfile input(cmsOpenProfileFromMemTHR(context.get(), profile.data(),
                                                static_cast<cmsUInt32Number>(profile.size())));
  if (!input || !ConvertibleClass(cmsGetDeviceClass(input.get()))) return false;
  const TProfile output(cmsCreate_sRGBProfileTHR(context.get()));
  if (!output) return false;

  const cmsColorSpaceSignature space = cmsGetColorSpace(input.get());
  if (space == cmsSigRgbData) {
    const cmsUInt32Number format = rows.Channels == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
    const TTransform transform(cmsCreateTransformTHR(
        context.get(), input.get(), format, output.get(), format, INTENT_PERCEPTUAL,
        cmsFLAGS_NOCACHE | (rows.Channels == 4 ? cmsFLAGS_COPY_ALPHA : 0)));
    if (!transform) return false;
    TransformRows(transform.get(), rows);
    return true;
  }
  if (space == cmsSigGrayData) {
    const TTransform transform(cmsCreateTransformTHR(context.get(), input.get(), TYPE_GRAY_8,
                                                     output.get(), TYPE_BGR_8, INTENT_PERCEPTUAL,
                                                     cmsFLAGS_NOCACHE));
    return transform && TransformGrey(transform.get(), rows);
  }
  return false;
}
