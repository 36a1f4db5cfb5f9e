// Builds JPEG 2000 test images: raw codestreams encoded by OpenJPEG, and JP2 files whose
// boxes (colour specification, channel definitions) are written here, so that tests choose
// them freely. Header-only; the including target links OpenJPEG.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace testjpx {

struct Component {
  std::uint32_t Dx = 1;
  std::uint32_t Dy = 1;
  std::uint32_t Precision = 8;
  bool Signed = false;
  // ceil(width / Dx) x ceil(height / Dy) samples, row after row.
  std::vector<std::int32_t> Samples;
};

struct EncodeOptions {
  bool Lossless = true;
  int Resolutions = 0;  // 0: as many as the image allows, at most 6
  int TileSize = 0;     // 0: one tile
};

namespace detail {

struct Sink {
  std::string Data;
  std::size_t Position = 0;
};

inline OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  if (sink.Data.size() < sink.Position + count) sink.Data.resize(sink.Position + count);
  std::memcpy(sink.Data.data() + sink.Position, buffer, count);
  sink.Position += count;
  return count;
}
inline OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  sink.Position += static_cast<std::size_t>(count);
  return count;
}
inline OPJ_BOOL Seek(OPJ_OFF_T offset, void* user) {
  static_cast<Sink*>(user)->Position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}
inline void Silent(const char*, void*) {}

inline std::string U32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string U16(std::uint32_t v) { return {char(v >> 8), char(v)}; }

}  // namespace detail

// A raw codestream (FF 4F FF 51 ...) of a width x height image; empty when OpenJPEG refuses.
inline std::string EncodeJ2K(std::uint32_t width, std::uint32_t height,
                             const std::vector<Component>& components,
                             const EncodeOptions& options = {}) {
  std::vector<opj_image_cmptparm_t> parameters(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    opj_image_cmptparm_t& p = parameters[i];
    std::memset(&p, 0, sizeof p);
    p.dx = components[i].Dx;
    p.dy = components[i].Dy;
    p.w = (width + p.dx - 1) / p.dx;
    p.h = (height + p.dy - 1) / p.dy;
    p.prec = components[i].Precision;
    p.sgnd = components[i].Signed ? 1 : 0;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(parameters.size()),
                                        parameters.data(), OPJ_CLRSPC_UNSPECIFIED);
  if (image == nullptr) return {};
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = width;
  image->y1 = height;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::size_t n = std::size_t{parameters[i].w} * parameters[i].h;
    for (std::size_t k = 0; k < n; ++k)
      image->comps[i].data[k] = k < components[i].Samples.size() ? components[i].Samples[k] : 0;
  }

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.cp_disto_alloc = 1;
  cp.tcp_rates[0] = options.Lossless ? 0 : 20;
  cp.irreversible = options.Lossless ? 0 : 1;
  cp.tcp_mct = 0;
  int resolutions = 1;
  std::uint32_t smallest = std::min(width, height);
  for (std::uint32_t c = 0; c < components.size(); ++c)
    smallest = std::min({smallest, parameters[c].w, parameters[c].h});
  if (options.TileSize > 0) smallest = std::min<std::uint32_t>(smallest, options.TileSize);
  while (resolutions < 6 && (smallest >> resolutions) >= 1) ++resolutions;
  cp.numresolution = options.Resolutions > 0 ? options.Resolutions : resolutions;
  if (options.TileSize > 0) {
    cp.tile_size_on = OPJ_TRUE;
    cp.cp_tdx = options.TileSize;
    cp.cp_tdy = options.TileSize;
  }

  std::string result;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_info_handler(codec, detail::Silent, nullptr);
  opj_set_warning_handler(codec, detail::Silent, nullptr);
  opj_set_error_handler(codec, detail::Silent, nullptr);
  detail::Sink sink;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, detail::Write);
  opj_stream_set_skip_function(stream, detail::Skip);
  opj_stream_set_seek_function(stream, detail::Seek);
  if (opj_setup_encoder(codec, &cp, image) && opj_start_compress(codec, image, stream) &&
      opj_encode(codec, stream) && opj_end_compress(codec, stream))
    result = std::move(sink.Data);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return result;
}

struct ChannelDefinition {
  std::uint16_t Cn, Typ, Asoc;
};

// One box (ISO/IEC 15444-1, I.4).
inline std::string Box(std::string_view type, std::string_view contents) {
  return detail::U32(static_cast<std::uint32_t>(8 + contents.size())) + std::string(type) +
         std::string(contents);
}

// A JP2 file around `codestream`: signature, file type, header (image header, colour
// specification with the enumerated space, channel definitions when given, then
// `moreHeaderBoxes` as they are) and codestream.
inline std::string WrapJP2(std::string_view codestream, std::uint32_t width,
                           std::uint32_t height, std::uint16_t components, std::uint8_t bpc,
                           std::uint32_t enumeratedSpace,
                           const std::vector<ChannelDefinition>& channels = {},
                           std::string_view moreHeaderBoxes = {}) {
  using detail::U16;
  using detail::U32;
  std::string header = Box("ihdr", U32(height) + U32(width) + U16(components) +
                                       std::string{char(bpc), 7, 0, 0});
  header += Box("colr", std::string{1, 0, 0} + U32(enumeratedSpace));
  if (!channels.empty()) {
    std::string cdef = U16(static_cast<std::uint32_t>(channels.size()));
    for (const ChannelDefinition& c : channels) cdef += U16(c.Cn) + U16(c.Typ) + U16(c.Asoc);
    header += Box("cdef", cdef);
  }
  header += moreHeaderBoxes;
  return Box("jP  ", "\r\n\x87\n") + Box("ftyp", "jp2 " + U32(0) + "jp2 ") + Box("jp2h", header) +
         Box("jp2c", codestream);
}

// Enumerated colour spaces of the colr box (I.5.3.3).
inline constexpr std::uint32_t kSRGB = 16;
inline constexpr std::uint32_t kGreyscale = 17;
inline constexpr std::uint32_t kSYCC = 18;

}  // namespace testjpx
