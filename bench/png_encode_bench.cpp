// PNG encoding with libpng and with libspng, at the fast level with every row filter tried,
// on the decoded images of a PDF (EXTRACTIMG_PNG_PDF: the peer comparison's flate.pdf, say)
// or, without one, on a photo-like and a page-like picture. Counters: the bytes written.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/document.h"
#include "pdf/core/file_data.h"
#include "pdf/core/image_record.h"
#include "pdf/image/image_decoder.h"
#include "pdf/image/image_discovery.h"
#include "pdf/image/image_export.h"

namespace {

struct TRgbImage {
  int Width = 0;
  int Height = 0;
  std::string Rows;  // red, green, blue, top row first
};

TRgbImage FromBitmap(const TBitmap& bitmap) {
  TRgbImage image{bitmap.Width(), bitmap.Height(), {}};
  image.Rows.resize(static_cast<std::size_t>(image.Width) * image.Height * 3);
  char* out = image.Rows.data();
  for (int y = 0; y < image.Height; ++y) {
    const std::uint8_t* row = bitmap.Row(y);
    for (int x = 0; x < image.Width; ++x, out += 3) {
      out[0] = static_cast<char>(row[3 * x + 2]);
      out[1] = static_cast<char>(row[3 * x + 1]);
      out[2] = static_cast<char>(row[3 * x]);
    }
  }
  return image;
}

const std::vector<TRgbImage>& Images() {
  static const std::vector<TRgbImage> images = [] {
    std::vector<TRgbImage> list;
    if (const char* path = std::getenv("EXTRACTIMG_PNG_PDF")) {
      TPDFDocument document;
      if (document.LoadFromFileData(TFileData::Open(path))) {
        FindImagesByPages(document);
        for (std::size_t i = 0; i < document.ImageCount() && list.size() < 8; ++i) {
          std::unique_ptr<TPDFImageDecoder> decoder = PrepareImage(*document.ImageAt(i));
          decoder->Decode();
          if (decoder->Bitmap().BitsPerPixel() == 24 && !decoder->Bitmap().Empty())
            list.push_back(FromBitmap(decoder->Bitmap()));
        }
      }
      return list;
    }
    std::mt19937 rng(1);
    TRgbImage photo{2000, 1500, std::string(2000 * 1500 * 3, '\0')};
    for (std::size_t i = 0; i < photo.Rows.size(); ++i)
      photo.Rows[i] = static_cast<char>((i / 3 % 2000) / 9 + (i / 6000) / 7 + rng() % 7);
    TRgbImage page{2480, 3508, std::string(2480 * 3508 * 3, '\xFF')};
    for (std::size_t i = 0; i < page.Rows.size(); i += 97 * 3) page.Rows[i] = 0;
    list.push_back(std::move(photo));
    list.push_back(std::move(page));
    return list;
  }();
  return images;
}

std::size_t EncodeLibpng(const TRgbImage& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.Height; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.Rows.data() + 3 * image.Width * y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

std::size_t EncodeSpng(const TRgbImage& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.Width);
  ihdr.height = static_cast<std::uint32_t>(image.Height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  spng_encode_image(ctx, image.Rows.data(), image.Rows.size(), SPNG_FMT_PNG,
                    SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(ctx, &size, &error);
  std::free(png);
  spng_ctx_free(ctx);
  return size;
}

template <std::size_t (*Encode)(const TRgbImage&)>
void Run(benchmark::State& state) {
  const std::vector<TRgbImage>& images = Images();
  std::size_t pixels = 0;
  std::size_t written = 0;
  for (const TRgbImage& image : images) pixels += static_cast<std::size_t>(image.Width) * image.Height;
  for (auto _ : state) {
    written = 0;
    for (const TRgbImage& image : images) written += Encode(image);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  state.counters["images"] = static_cast<double>(images.size());
  state.counters["MB_out"] = static_cast<double>(written) / 1e6;
}

void BM_Libpng(benchmark::State& state) { Run<EncodeLibpng>(state); }
void BM_Libspng(benchmark::State& state) { Run<EncodeSpng>(state); }
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libspng)->Unit(benchmark::kMillisecond);

}  // namespace
