// Graphics contexts: where views, paths, images and gradients draw. Each is
// a Cairo context with our own graphics state on top (transform, colours,
// compositing, alpha, interpolation, path defaults), over a bitmap, a PDF
// page, a backend's surface, or a recording that also keeps every drawing
// operation with its exact geometry for tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/font.h"
#include "appkit/graphics_types.h"
#include "appkit/shadow.h"
#include "foundation/affine_transform.h"
#include "foundation/error.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"

typedef struct _cairo cairo_t;

namespace appkit {

class AttributedString;
class BitmapImageRep;
class Gradient;

// What a recording context keeps of one drawing operation.
struct DrawingRecord {
  enum class Kind { Fill, Stroke, Clip, Image, Gradient, Text };
  Kind kind = Kind::Fill;
  // Fill, Stroke, Clip: the path as given, with the line width, caps, joins,
  // miter limit and winding rule that applied filled in. Gradient: the area
  // painted. Image: the destination rectangle.
  BezierPath path;
  // From the coordinates the operation was given in to the context's base
  // coordinates (y-up points from the lower left).
  foundation::AffineTransform transform;
  Color color;  // Fill, Stroke; Text: the first character's colour
  CompositingOperation operation = CompositingOperation::SourceOver;
  double alpha = 1;     // the state's alpha (times the fraction for images)
  bool flipped = false;  // the state's flipped flag
  bool replacesClip = false;  // Clip made with setClip
  // The shadow in force (fill, stroke, image, text).
  std::optional<Shadow> shadow;
  // Text: the string, the first character's font, and in `rect` the
  // rectangle given; `fromRect` holds the text's measured extent there.
  std::string text;
  Font font;
  // Image: where it went, the part of the source (pixels, y-up from the
  // source's lower left), the source's pixel size, the resampling.
  foundation::Rect rect;
  foundation::Rect fromRect;
  int pixelsWide = 0;
  int pixelsHigh = 0;
  ImageInterpolation interpolation = ImageInterpolation::Default;
  std::string imageName;  // the image's name, when it has one
  // Gradient: the stops and the two points of the axis.
  std::vector<Color> colors;
  std::vector<double> locations;
  foundation::Point start;
  foundation::Point end;

  const char* kindName() const;
};

// An image that renders its pixels on demand, at the size the drawing needs
// (an image defined by a recipe rather than a bitmap). Its coordinates are
// its own, y-up; renderRect gives the part `rect` of it as pixelsWide x
// pixelsHigh pixels, rows from the top, or nothing (and the error) when it
// cannot.
class RenderedImageSource {
 public:
  virtual ~RenderedImageSource() = default;
  virtual foundation::Rect extent() const = 0;
  virtual std::optional<imaging::Bitmap> renderRect(const foundation::Rect& rect, int pixelsWide, int pixelsHigh,
                                                    foundation::Error* error) const = 0;
};

// Contract.
// - Base coordinates are points, y-up from the lower left of the target;
//   the current transform maps the coordinates drawing is given in to them.
// - saveGraphicsState/restoreGraphicsState nest; they save everything here,
//   the clip included. A restore without a save is ignored.
// - Drawing goes through the state: fill and stroke colours, compositing
//   operation, alpha (multiplied into every operation), interpolation of
//   images, antialiasing and the pattern phase (pattern colours tile from
//   the base origin moved by it, upright in base coordinates).
// - The current context is per thread; views, paths, colours and images
//   draw into it. Contexts are used by one thread at a time.
class GraphicsContext : public std::enable_shared_from_this<GraphicsContext> {
 public:
  // A transparent bitmap of pixelsWide x pixelsHigh pixels with `scale`
  // pixels per point. Fails for sides below 1, beyond the bitmap limits or
  // a scale that is not a positive finite number.
  static std::shared_ptr<GraphicsContext> bitmapContext(int pixelsWide, int pixelsHigh, double scale = 1,
                                                        foundation::Error* error = nullptr);
  // Records every operation (and keeps the drawing as vectors, which
  // replayInto draws again). bounds: the area that matters, for clipping
  // queries; empty means unbounded.
  static std::shared_ptr<GraphicsContext> recordingContext(const foundation::Rect& bounds = {});
  // Over a Cairo context owned elsewhere whose user space is y-down, `size`
  // points high (a window backend's surface, a PDF page): it is flipped
  // here. The Cairo context is referenced while this one lives.
  static std::shared_ptr<GraphicsContext> contextWithCairo(cairo_t* cairo, foundation::Size size, bool vectorTarget);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  static std::shared_ptr<GraphicsContext> currentContext();
  static void setCurrentContext(std::shared_ptr<GraphicsContext> context);

  // ---- state
  void saveGraphicsState();
  void restoreGraphicsState();
  int graphicsStateDepth() const;

  foundation::AffineTransform currentTransform() const;
  // The transform applies before the current one: it maps new coordinates
  // into the current ones.
  void concat(const foundation::AffineTransform& transform);
  void translate(double dx, double dy);
  void scaleBy(double sx, double sy);
  void rotateByDegrees(double degrees);

  bool isFlipped() const;
  void setFlipped(bool flipped);
  CompositingOperation compositingOperation() const;
  void setCompositingOperation(CompositingOperation operation);
  ImageInterpolation imageInterpolation() const;
  void setImageInterpolation(ImageInterpolation interpolation);
  double alpha() const;
  void setAlpha(double alpha);
  bool shouldAntialias() const;
  void setShouldAntialias(bool antialias);
  foundation::Point patternPhase() const;
  void setPatternPhase(foundation::Point phase);
  const Color& fillColor() const;
  void setFillColor(const Color& color);
  const Color& strokeColor() const;
  void setStrokeColor(const Color& color);
  // The shadow the drawing casts (see shadow.h); nullopt: none.
  const std::optional<Shadow>& shadow() const;
  void setShadow(std::optional<Shadow> shadow);

  // The path defaults of this state (see BezierPath).
  struct PathDefaults {
    double lineWidth = 1;
    LineCapStyle lineCap = LineCapStyle::Butt;
    LineJoinStyle lineJoin = LineJoinStyle::Miter;
    double miterLimit = 10;
    WindingRule windingRule = WindingRule::NonZero;
  };
  const PathDefaults& pathDefaults() const;
  PathDefaults& mutablePathDefaults();

  // The clip's bounding box in current coordinates.
  foundation::Rect clipBoundingBox() const;

  // ---- drawing
  // With the fill colour and the state's operation, or the one given.
  void fillPath(const BezierPath& path);
  void fillPath(const BezierPath& path, CompositingOperation operation);
  void strokePath(const BezierPath& path);
  // replace: the path becomes the clip (setClip); else the clip is narrowed.
  void clipToPath(const BezierPath& path, bool replace = false);
  // The gradient along start → end over `area` (in current coordinates).
  void drawGradient(const Gradient& gradient, const BezierPath& area, foundation::Point start, foundation::Point end,
                    bool extendBefore, bool extendAfter);
  // Pixels of a representation (fromRect in its pixels, y-up; zero size: all
  // of them) scaled into inRect. respectFlipped: upright in a flipped state.
  void drawImageRep(const BitmapImageRep& rep, const foundation::Rect& inRect, const foundation::Rect& fromRect,
                    CompositingOperation operation, double fraction, bool respectFlipped = false,
                    const std::string& name = {});
  // A bitmap drawn the same way, e.g. a rendered page into (0, 0, w, h).
  void drawBitmap(const std::shared_ptr<const imaging::Bitmap>& bitmap, const foundation::Rect& inRect,
                  const foundation::Rect& fromRect = {},
                  CompositingOperation operation = CompositingOperation::SourceOver, double fraction = 1);
  // Text laid out from the rectangle's top edge (as the coordinates lie:
  // the upper one, or the lower one when flipped), aligned within its width,
  // one line unless `wraps`, clipped to the rectangle.
  void drawAttributedString(const AttributedString& string, const foundation::Rect& rect, bool wraps = false);
  // Asks the source for the part fromRect (its coordinates; zero size: its
  // extent) at the pixel size inRect covers on a bitmap target, or at one
  // pixel per unit of the source on vector targets, and draws that.
  // Nothing is drawn when fromRect or inRect is empty or the source fails.
  bool drawRenderedImage(const RenderedImageSource& source, const foundation::Rect& inRect,
                         const foundation::Rect& fromRect = {},
                         CompositingOperation operation = CompositingOperation::SourceOver, double fraction = 1,
                         foundation::Error* error = nullptr);

  // ---- the target
  cairo_t* cairoContext() const { return cairo_; }
  bool isVectorTarget() const { return vector_; }
  bool isDrawingToScreen() const { return screen_; }
  void setDrawingToScreen(bool screen) { screen_ = screen; }
  foundation::Size size() const { return size_; }
  // Pixels per point of a bitmap context (1 for the others).
  double backingScaleFactor() const { return scale_; }
  // The pixels of a bitmap context: RGBA, 8 bits, straight alpha, rows from
  // the top. Nothing for other contexts.
  std::optional<imaging::Bitmap> bitmap(foundation::Error* error = nullptr) const;
  void flushGraphics();

  // ---- recording
  bool isRecording() const { return recording_; }
  void setRecording(bool recording) { recording_ = recording; }
  const std::vector<DrawingRecord>& records() const { return records_; }
  void clearRecords() { records_.clear(); }
  // Draws what a recording context drew into another context, under its
  // current transform.
  void replayInto(GraphicsContext& other) const;

 private:
  struct State;
  GraphicsContext(cairo_t* cairo, foundation::Size size, double scale, bool vector);
  State& state();
  const State& state() const;
  // False when the current transform is singular (nothing can be drawn).
  bool applyTransform();
  void applyClipAndShape(const BezierPath& path);
  void setSource(const Color& color, double alphaFactor);
  void record(DrawingRecord record);
  DrawingRecord recordFor(DrawingRecord::Kind kind) const;
  BezierPath resolved(const BezierPath& path) const;
  // Paints the current Cairo path (fill or stroke) with a colour.
  void paintShape(const Color& color, CompositingOperation operation, bool strokeShape);
  // Runs paint (Cairo drawing in user space) with the state's shadow first.
  // Paint must leave the current path as it found it when `keepsPath`.
  void withShadow(const std::function<void()>& paint, bool keepsPath);
  void drawSurface(void* surface, int pixelsWide, int pixelsHigh, const foundation::Rect& inRect,
                   const foundation::Rect& fromRect, CompositingOperation operation, double fraction,
                   bool respectFlipped);

  cairo_t* cairo_ = nullptr;
  foundation::Size size_;
  double scale_ = 1;
  bool vector_ = false;
  bool screen_ = false;
  bool recording_ = false;
  bool inShadow_ = false;
  std::vector<State> states_;
  std::vector<DrawingRecord> records_;
};

// Makes a context current for its lifetime and gives the earlier one back.
class CurrentContextScope {
 public:
  explicit CurrentContextScope(std::shared_ptr<GraphicsContext> context);
  ~CurrentContextScope();
  CurrentContextScope(const CurrentContextScope&) = delete;
  CurrentContextScope& operator=(const CurrentContextScope&) = delete;

 private:
  std::shared_ptr<GraphicsContext> previous_;
};

// Saves the state of a context (the current one by default) and restores
// it at the end of the scope.
class GraphicsStateScope {
 public:
  explicit GraphicsStateScope(GraphicsContext* context = nullptr);
  ~GraphicsStateScope();
  GraphicsStateScope(const GraphicsStateScope&) = delete;
  GraphicsStateScope& operator=(const GraphicsStateScope&) = delete;

 private:
  std::shared_ptr<GraphicsContext> context_;
};

// A PDF document built page by page in memory: each page gets a context of
// its media size (points) whose base coordinates are those of the page.
class PDFDocument {
 public:
  PDFDocument();
  ~PDFDocument();
  PDFDocument(const PDFDocument&) = delete;
  PDFDocument& operator=(const PDFDocument&) = delete;

  // The page's context; the previous page ends first.
  std::shared_ptr<GraphicsContext> beginPage(foundation::Size mediaSize);
  void endPage();
  std::size_t pageCount() const { return pages_; }
  // Ends the document; false (and the error) when Cairo failed on the way.
  bool finish(foundation::Error* error = nullptr);
  // The PDF bytes once finished.
  const std::string& data() const { return data_; }

 private:
  void* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  std::shared_ptr<GraphicsContext> page_;
  std::size_t pages_ = 0;
  bool finished_ = false;
  std::string data_;
};

}  // namespace appkit
