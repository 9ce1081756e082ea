// The recipe behind an extent image: one node per operation, each able to
// write the float pixels of any pixel rectangle of the plane. Rendering pulls
// regions through the nodes; nothing is computed outside what was asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/affine_transform.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"
#include "imaging/extent_image.h"

namespace imaging::detail {

// A rectangle of whole pixels in the plane (y upwards).
struct PixelRect {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  std::int64_t maxX() const { return x + w; }
  std::int64_t maxY() const { return y + h; }
  PixelRect intersection(const PixelRect& o) const;
  bool operator==(const PixelRect&) const = default;
};

// The pixels whose centres lie inside rect (an empty rect gives none).
PixelRect pixelsCentredIn(const foundation::Rect& rect);
// The pixels that rect touches.
PixelRect pixelsTouching(const foundation::Rect& rect);

// Premultiplied RGBA floats of a pixel rectangle, rows by ascending y; a view
// that does not own its floats.
struct Tile {
  PixelRect rect;
  float* data = nullptr;
  std::size_t stride = 0;  // floats per row

  float* row(std::int64_t y) const { return data + std::size_t(y - rect.y) * stride; }
  float* at(std::int64_t x, std::int64_t y) const { return row(y) + std::size_t(x - rect.x) * 4; }
  // The part of this tile over r (which must lie inside it).
  Tile view(const PixelRect& r) const { return {r, at(r.x, r.y), stride}; }
  void clear() const;
  // Zeroes every pixel outside keep.
  void clearOutside(const PixelRect& keep) const;
};

// A tile with its own floats (left uninitialised: renders write every pixel).
class TileBuffer {
 public:
  TileBuffer() = default;
  explicit TileBuffer(const PixelRect& rect) { reset(rect); }
  // Throws std::bad_alloc when the floats cannot be had.
  void reset(const PixelRect& rect);
  const Tile& tile() const { return tile_; }

 private:
  std::unique_ptr<float[]> storage_;
  std::size_t capacity_ = 0;
  Tile tile_;
};

class ImageNode {
 public:
  explicit ImageNode(foundation::Rect extent) : extent_(extent) {}
  virtual ~ImageNode() = default;

  const foundation::Rect& extent() const { return extent_; }
  // Writes every pixel of tile.rect (transparent outside the extent).
  // May throw std::bad_alloc.
  virtual void render(const Tile& tile) const = 0;
  virtual void appendOperations(std::vector<std::string>& out) const = 0;
  // Output rows a render strip should at least have for this node and its
  // inputs to work efficiently (resamplers read rows beyond their strip).
  virtual int preferredStripRows() const { return 1; }

 private:
  foundation::Rect extent_;
};

class EmptyNode final : public ImageNode {
 public:
  EmptyNode() : ImageNode({}) {}
  void render(const Tile& tile) const override { tile.clear(); }
  void appendOperations(std::vector<std::string>& out) const override { out.emplace_back("empty"); }
};

class SourceNode final : public ImageNode {
 public:
  explicit SourceNode(std::shared_ptr<const Bitmap> bitmap);
  void render(const Tile& tile) const override;
  void appendOperations(std::vector<std::string>& out) const override { out.emplace_back("bitmap"); }
  const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }

  // Premultiplied RGBA of one stored pixel (x, y in the plane), which must lie
  // inside the bitmap.
  void fetch(std::int64_t x, std::int64_t y, float out[4]) const;

 private:
  std::shared_ptr<const Bitmap> bitmap_;
};

class CropNode final : public ImageNode {
 public:
  CropNode(std::shared_ptr<const ImageNode> input, foundation::Rect rect);
  void render(const Tile& tile) const override;
  void appendOperations(std::vector<std::string>& out) const override;
  int preferredStripRows() const override { return input_->preferredStripRows(); }
  const std::shared_ptr<const ImageNode>& input() const { return input_; }

 private:
  std::shared_ptr<const ImageNode> input_;
};

class TransformNode final : public ImageNode {
 public:
  // exact: the transform maps pixel centres onto pixel centres (a signed
  // permutation with whole offsets); the caller has checked it.
  TransformNode(std::shared_ptr<const ImageNode> input, const foundation::AffineTransform& transform,
                foundation::Rect extent, bool exact);
  void render(const Tile& tile) const override;
  void appendOperations(std::vector<std::string>& out) const override;
  int preferredStripRows() const override;
  const std::shared_ptr<const ImageNode>& input() const { return input_; }
  const foundation::AffineTransform& transform() const { return transform_; }

 private:
  std::shared_ptr<const ImageNode> input_;
  foundation::AffineTransform transform_;
  foundation::AffineTransform inverse_;
  bool exact_;
};

class ColorNode final : public ImageNode {
 public:
  ColorNode(std::shared_ptr<const ImageNode> input, const ColorMatrix& matrix, std::vector<std::string> steps);
  void render(const Tile& tile) const override;
  void appendOperations(std::vector<std::string>& out) const override;
  int preferredStripRows() const override { return input_->preferredStripRows(); }
  const std::shared_ptr<const ImageNode>& input() const { return input_; }
  const ColorMatrix& matrix() const { return matrix_; }
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  std::shared_ptr<const ImageNode> input_;
  ColorMatrix matrix_;
  std::vector<std::string> steps_;
};

class LanczosNode final : public ImageNode {
 public:
  LanczosNode(std::shared_ptr<const ImageNode> input, double scaleX, double scaleY, foundation::Rect extent);
  void render(const Tile& tile) const override;
  void appendOperations(std::vector<std::string>& out) const override;
  int preferredStripRows() const override;

 private:
  std::shared_ptr<const ImageNode> input_;
  double scaleX_, scaleY_;
  PixelRect inputPixels_;  // the input's pixels, to which taps are clamped
};

// Pixels the source nodes have written so far, process-wide: tests check with
// it that a render reads no more of a source than its rectangle needs.
extern std::atomic<std::uint64_t> gSourcePixelsRendered;

}  // namespace imaging::detail
