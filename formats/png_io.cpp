/*
 * Writes indexed pictures as 8-bit palette PNGs and reads PNG files back, through libpng.
 * pageImage() builds an IndexedImage that writeIndexedPng() can check and pass to
 * writePngStream(). libpng reports errors by a long jump, so writing and reading each set a jump
 * point that frees the png structs; writing also keeps the message and errno in a PngFailure, from
 * which the caller builds its reason. readPng() chooses between palette indices and RGBA before it
 * decodes the rows.
 */
#include "formats/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gfx/pages.h"

namespace host {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}   // namespace

// Copies both inputs, so the image does not depend on them afterwards. page must hold kPageBytes
// bytes and dac768 256 triples. dacTo8 stretches each value to the full range: 63 gives 252 | 3 =
// 255.
IndexedImage pageImage(const std::uint8_t* page, const std::uint8_t* dac768) {
  IndexedImage image;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.pixels.assign(page, page + kPageBytes);
  image.palette.resize(256);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) image.palette[n][c] = dacTo8(dac768[n * 3 + c]);
  return image;
}

namespace {
// libpng's errors come back to the caller as one reason; nothing of its own
// goes to the standard error.
struct PngFailure {
  std::string reason;
  // errno when libpng reported the error; 0 means the message in reason is used instead.
  int systemError = 0;
};
// libpng does not allow an error handler to return, so this ends in a jump to the setjmp in
// writePngStream(). errno is saved before the string assignment, which could change it.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  if (failure != nullptr && failure->reason.empty()) {
    failure->systemError = errno;
    failure->reason = message != nullptr ? message : "libpng error";
  }
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// The PNG stream itself; false after a libpng error, which `failure` tells.
// Kept apart from anything with a destructor: a longjmp back to the jump
// point skips them.
bool writePngStream(std::FILE* file, const IndexedImage& image, const png_color* colours, int colourCount,
                    const PngWriteOptions& options, PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // An error in a later png call comes back here with setjmp nonzero, so the structs are freed in
  // one place.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, colourCount);
  std::array<png_byte, 256> alpha{};
  // tRNS lists alpha values from entry 0 and may stop early, later entries being opaque: index 3
  // writes 255, 255, 255, 0. An index outside the palette writes no chunk.
  if (options.transparentIndex >= 0 && options.transparentIndex < colourCount) {
    alpha.fill(255);
    alpha[static_cast<std::size_t>(options.transparentIndex)] = 0;
    png_set_tRNS(png, info, alpha.data(), options.transparentIndex + 1, nullptr);
  }
  if (options.physX != 0 && options.physY != 0)
    png_set_pHYs(png, info, options.physX, options.physY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}   // namespace

std::string writeIndexedPng(const std::string& path, const IndexedImage& image, const PngWriteOptions& options) {
  // The exact size match keeps the row pointers in writePngStream() inside pixels: 320 x 200 needs
  // 64000 indices.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height || image.palette.empty() ||
      image.palette.size() > 256)
    return "bad image";
  std::vector<png_color> colours(image.palette.size());
  for (std::size_t n = 0; n < colours.size(); ++n)
    colours[n] = {image.palette[n][0], image.palette[n][1], image.palette[n][2]};
  // Cleared so that an errno left by earlier code is not reported as the cause of a libpng error.
  errno = 0;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return path + ": " + std::strerror(errno);
  PngFailure failure;
  if (!writePngStream(file.get(), image, colours.data(), static_cast<int>(colours.size()), options, failure)) {
    // A failed write of the file says the system's reason.
    if (failure.systemError != 0) return path + ": " + std::strerror(failure.systemError);
    return path + ": " + (failure.reason.empty() ? std::string("out of memory") : failure.reason);
  }
  errno = 0;
  // Released from the unique_ptr so that the result of fclose can be checked: buffered bytes may
  // fail to reach the file only now. flushError is taken first because fclose may change errno.
  std::FILE* f = file.release();
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed)
    return path + ": " + std::strerror(!flushed && flushError != 0 ? flushError : errno != 0 ? errno : EIO);
  return {};
}

std::string readPng(const std::string& path, LoadedPng& out) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot open " + path;
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    return path + " is not a PNG file";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  // Pictures larger than this are not pictures for a 320 x 200 screen.
  png_set_user_limits(png, 4096, 4096);
  // Declared before the jump point, so that after a jump it is still in scope and is destroyed on
  // return.
  std::vector<png_bytep> rows;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return path + " cannot be read as a PNG file";
  }
  png_init_io(png, file.get());
  // The signature check has already taken these 8 bytes from the stream, so libpng must not expect
  // them again.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  out = {};
  out.width = width;
  out.height = height;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    out.indexed = true;
    // Spreads indices of 1, 2 or 4 bits to one byte each, the layout indices is sized for.
    if (depth < 8) png_set_packing(png);
    png_colorp plte = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &plte, &count);
    for (int n = 0; n < count; ++n) out.palette.push_back({plte[n].red, plte[n].green, plte[n].blue});
    out.alpha.assign(out.palette.size(), 255);
    png_bytep trans = nullptr;
    int transCount = 0;
    // tRNS may be shorter than the palette; entries past its end keep 255.
    if (png_get_tRNS(png, info, &trans, &transCount, nullptr) != 0 && trans != nullptr)
      for (int n = 0; n < transCount && n < count; ++n) out.alpha[static_cast<std::size_t>(n)] = trans[n];
    png_read_update_info(png, info);
    out.indices.resize(static_cast<std::size_t>(width) * height);
    rows.resize(height);
    for (int y = 0; y < height; ++y) rows[y] = out.indices.data() + static_cast<std::size_t>(y) * width;
  } else {
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth < 8 && colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Adds an opaque alpha byte where the picture has no alpha of its own, so each pixel takes
    // four bytes.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the transformations above, since it fixes the row layout they lead to; the row
    // pointers below rely on width * 4 bytes.
    png_read_update_info(png, info);
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    rows.resize(height);
    for (int y = 0; y < height; ++y) rows[y] = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
  }
  // Decodes straight into out through the row pointers, so those vectors must not be resized
  // before this. Interlaced files are handled here too.
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

}   // namespace host
