// Bilinear enlargement of a picture by a whole factor, for the live textures that FX paint at
// a quarter of the screen's resolution: the software renderer's own smooth stretch costs
// about twice as much as this, and a nearest-neighbour stretch shows the blocks.
// Plain arithmetic on 8-bit channels; it never allocates after its scratch rows are sized.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::platform {

class Upscaler {
 public:
  static constexpr int kLargestFactor = 8;
  // Writes the `width` x `height` picture `source` (4 bytes a pixel, rows packed) enlarged
  // `factor` times each way into `target` (rows `targetPitch` bytes apart). Each output
  // pixel is the bilinear mix of the four source pixels around its centre, edges clamped,
  // with the weights rounded to sixteenths each way (exact for the factors 2, 4 and 8, whose
  // pixel centres fall on sixteenths; within 1/32 of a pixel's step for the others). A factor
  // outside 1..kLargestFactor, or an empty picture, writes nothing and returns false.
  bool Enlarge(const uint32_t* source, int width, int height, int factor, uint32_t* target,
               int targetPitch);

 private:
  std::vector<uint16_t> rows_;  // three source rows widened, in 1/16ths, and one position of a row
};

}  // namespace kestrel::platform
