// The picture of the page in a window: the largest 4:3 rectangle that fits
// the window, centred, and the page enlarged into it so that it stays sharp.
//
// Each output pixel takes the part of the page it covers: where it lies
// inside one page pixel it is that pixel's colour, where it straddles the
// boundary of two it is their mix by coverage. As the picture is never
// smaller than the page, an output row or column straddles at most one
// boundary and each boundary is straddled by at most one, so between two
// page rows there is at most one mixed row, and at a whole multiple there
// is none. This is done on the CPU into the window's own pixels: no texture
// upload, no render target, one copy to the screen.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};

// The largest 4:3 rectangle in an output of outW x outH pixels, centred.
PictureRect pictureRect(int outW, int outH);

class SharpScaler {
 public:
  static constexpr int kSrcW = 320, kSrcH = 200;

  // Sets the size of the picture (done again only when it changes).
  void resize(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

  // Enlarges a 320 x 200 page of 0xAARRGGBB pixels into dst, whose rows are
  // `pitch` pixels apart.
  void scale(const std::uint32_t* src, std::uint32_t* dst, int pitch);

  // How one output row or column is made from the source: source line a,
  // mixed with line b by weight/256 (weight 0: a alone).
  struct Tap {
    std::uint16_t a = 0, b = 0;
    std::uint16_t weight = 0;
  };
  static std::vector<Tap> taps(int source, int output);

  // The loops that make the picture: the portable one, pixel by pixel; SSE2,
  // which mixes four pixels of a row to an instruction; or AVX2, which
  // mixes eight and makes eight output columns from one load of source
  // pixels and two permutes. All make the same pixels. A scaler starts with
  // the fastest loop the processor has; asking for one it lacks gives the
  // next slower one it has.
  enum class Kernel : std::uint8_t { Portable, Sse2, Avx2 };
  static bool kernelAvailable(Kernel kernel);
  static Kernel fastestKernel();
  void setKernel(Kernel kernel);
  Kernel kernel() const { return kernel_; }

 private:
  // Eight output columns from the eight source pixels from `base`: column j
  // is the mix of pixels p[j] and q[j] by weight[j] (in both 16-bit halves;
  // 0: p[j] alone). `whole`: the columns' pixels all lie in those eight.
  struct alignas(32) Block {
    std::int32_t p[8], q[8], weight[8];
    int base = 0;
    bool whole = false;
  };
  void prepareBlocks();
  void wideRow(const std::uint32_t* src, std::uint32_t* dst) const;
  void wideRowAvx2(const std::uint32_t* src, std::uint32_t* dst) const;
  void mixRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* dst, std::uint32_t weight) const;

  Kernel kernel_ = fastestKernel();
  int w_ = 0, h_ = 0;
  std::vector<Tap> rows_;
  std::vector<std::int32_t> colA_;         // each output column's source column
  std::vector<std::uint16_t> colWeight_;   // and its mix with the next one
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> wide_;   // every source row at the output width
};

}   // namespace host
