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

 private:
  int w_ = 0, h_ = 0;
  std::vector<Tap> cols_, rows_;
  std::vector<std::uint32_t> wide_;   // every source row at the output width
};

}   // namespace host
