// Rendering speed against libvips on the same in-memory 8-bit RGB page, all
// cores on both sides: (a) the colour chain on an A4 page at 600 dpi, (b) a
// 1.5-degree turn of that page (bilinear, whole extent), (c) a Lanczos-3
// reduction of 2550 x 3300 to 765 x 990. Prints the median times and the
// ratio ours / libvips of each, one line a figure, and exits non-zero when a
// figure misses its goal.
//   imaging_render_bench [--smoke]
// (--smoke: pages a tenth the size, one run each, held to no goal: for
// checking that it works.)
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/extent_image.h"
#include "imaging/filter.h"
#include "imaging/render_context.h"

namespace {

int gRuns = 7;

double medianSeconds(const std::function<void()>& run) {
  run();  // warm up: page in, start threads
  std::vector<double> times;
  for (int i = 0; i < gRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

imaging::Bitmap page(int width, int height) {
  auto bitmap = imaging::Bitmap::create(width, height, imaging::PixelFormat::RGB, 8);
  std::uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->row(y);
    for (int x = 0; x < width * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>((x / 3 + y) / 8 + (seed >> 28));
    }
  }
  return std::move(*bitmap);
}

VipsImage* vipsImage(const imaging::Bitmap& bitmap) {
  return vips_image_new_from_memory(bitmap.data(), bitmap.byteCount(), bitmap.width(), bitmap.height(), 3,
                                    VIPS_FORMAT_UCHAR);
}

// Evaluates every pixel of a libvips image into memory.
void evaluate(VipsImage* image) {
  std::size_t size = 0;
  void* pixels = vips_image_write_to_memory(image, &size);
  if (!pixels) vips_error_exit("vips evaluation failed");
  g_free(pixels);
}

void render(const imaging::ExtentImagePtr& image, std::vector<std::uint8_t>& out) {
  const auto r = image->extent().integral();
  out.resize(std::size_t(r.width()) * std::size_t(r.height()) * 4);
  imaging::RenderContext context;
  if (!context.render(*image, r, out.data(), 0, 8)) std::fprintf(stderr, "render failed\n"), std::exit(2);
}

std::string sized(const char* what, const imaging::Bitmap& page) {
  char name[96];
  std::snprintf(name, sizeof name, "%s %dx%d", what, page.width(), page.height());
  return name;
}

bool report(const std::string& name, double ours, double peer, double goal) {
  const double ratio = ours / peer;
  std::printf("%s: %.1f ms vs libvips %.1f ms = %.2fx (goal <= %.1f)\n", name.c_str(), ours * 1e3, peer * 1e3, ratio,
              goal);
  std::fflush(stdout);
  return ratio <= goal;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 1;  // divides the page sides
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      scale = 10;
      gRuns = 1;
    } else {
      std::fprintf(stderr, "imaging_render_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (VIPS_INIT(argv[0])) vips_error_exit("cannot start libvips");
  vips_cache_set_max(0);  // every run computes its pixels
  bool met = true;
  std::vector<std::uint8_t> out;

  {
    const imaging::Bitmap a4 = page(4960 / scale, 7016 / scale);
    auto source = imaging::ExtentImage::withBitmap(std::make_shared<const imaging::Bitmap>(a4));
    auto exposure = imaging::Filter::filterWithName(imaging::kExposureAdjustFilterName);
    exposure->setValue(source, imaging::kFilterInputImageKey);
    exposure->setValue(0.3, imaging::kFilterInputEVKey);
    auto controls = imaging::Filter::filterWithName(imaging::kColorControlsFilterName);
    controls->setValue(exposure->outputImage(), imaging::kFilterInputImageKey);
    controls->setValue(0.05, imaging::kFilterInputBrightnessKey);
    controls->setValue(1.2, imaging::kFilterInputContrastKey);
    controls->setValue(1.1, imaging::kFilterInputSaturationKey);
    auto chain = controls->outputImage();
    VipsImage* in = vipsImage(a4);
    const double ours = medianSeconds([&] { render(chain, out); });
    const double peer = medianSeconds([&] {
      double a[3] = {1.2 * 1.23, 1.2 * 1.23, 1.2 * 1.23}, b[3] = {-20, -20, -20};
      VipsImage* result = nullptr;
      if (vips_linear(in, &result, a, b, 3, "uchar", TRUE, nullptr)) vips_error_exit("vips_linear");
      evaluate(result);
      g_object_unref(result);
    });
    met &= report(sized("colour chain", a4), ours, peer, 1.0);

    auto turned = source->transformedBy(foundation::AffineTransform::makeRotation(1.5 * 3.141592653589793 / 180));
    const double oursTurn = medianSeconds([&] { render(turned, out); });
    const double peerTurn = medianSeconds([&] {
      VipsImage* result = nullptr;
      if (vips_similarity(in, &result, "angle", 1.5, "interpolate", vips_interpolate_bilinear_static(), nullptr))
        vips_error_exit("vips_similarity");
      evaluate(result);
      g_object_unref(result);
    });
    met &= report(sized("rotation 1.5 deg", a4), oursTurn, peerTurn, 1.0);
    g_object_unref(in);
  }

  {
    const imaging::Bitmap letter = page(2550 / scale, 3300 / scale);
    auto source = imaging::ExtentImage::withBitmap(std::make_shared<const imaging::Bitmap>(letter));
    auto scaled = source->lanczosScaled(0.3, 1);
    VipsImage* in = vipsImage(letter);
    const double ours = medianSeconds([&] { render(scaled, out); });
    const double peer = medianSeconds([&] {
      VipsImage* result = nullptr;
      if (vips_resize(in, &result, 0.3, "kernel", VIPS_KERNEL_LANCZOS3, nullptr)) vips_error_exit("vips_resize");
      evaluate(result);
      g_object_unref(result);
    });
    met &= report(sized("lanczos x0.3", letter), ours, peer, 1.5);
    g_object_unref(in);
  }
  vips_shutdown();
  return met || scale != 1 ? 0 : 1;
}
