// Graphics contexts over Cairo: our state stack beside Cairo's, the drawing
// operations, the recording, and PDF documents.
#include "appkit/graphics_context.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "appkit/attributed_string.h"
#include "appkit/detail/cairo_support.h"
#include "appkit/detail/pango_support.h"
#include "appkit/errors.h"
#include "appkit/gradient.h"
#include "appkit/image.h"

namespace appkit {

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Draws paths, gradients, images and text with Cairo, keeping a stack of its own states in step
// with Cairo's saves. A drawing call combines the state's transform with baseToDevice through
// applyTransform, paints with Cairo, and hands a DrawingRecord to record, which keeps it on a
// recording context. Rendered images and bitmaps pass through drawImageRep to drawSurface. The
// current context is held per thread and swapped by CurrentContextScope. PDFDocument puts one
// Cairo context under a new GraphicsContext for each page; beginPage and finish end an open page
// themselves.
struct GraphicsContext::State {
  // From user space to base coordinates. Kept apart from baseToDevice so that records hold it
  // without the target's scale and flip, and pattern tiles can be placed in base coordinates.
  AffineTransform ctm;
  // Tells text and image drawing which way y runs; setting it changes no transform, so the caller
  // has to flip the transform itself.
  bool flipped = false;
  CompositingOperation operation = CompositingOperation::SourceOver;
  ImageInterpolation interpolation = ImageInterpolation::Default;
  double alpha = 1;
  bool antialias = true;
  Point patternPhase;
  Color fill = Color::blackColor();
  Color stroke = Color::blackColor();
  PathDefaults defaults;
  std::optional<Shadow> shadow;
  // From base coordinates to Cairo's user space as this context found it.
  AffineTransform baseToDevice;
};

namespace {

thread_local std::shared_ptr<GraphicsContext> tCurrent;

cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

AffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

cairo_operator_t cairoOperator(CompositingOperation op) {
  switch (op) {
    case CompositingOperation::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::SourceOver:
      return CAIRO_OPERATOR_OVER;
    case CompositingOperation::SourceIn:
      return CAIRO_OPERATOR_IN;
    case CompositingOperation::SourceOut:
      return CAIRO_OPERATOR_OUT;
    case CompositingOperation::SourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::DestinationOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case CompositingOperation::DestinationIn:
      return CAIRO_OPERATOR_DEST_IN;
    case CompositingOperation::DestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case CompositingOperation::DestinationAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case CompositingOperation::XOR:
      return CAIRO_OPERATOR_XOR;
    case CompositingOperation::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_filter_t cairoFilter(ImageInterpolation interpolation) {
  switch (interpolation) {
    case ImageInterpolation::None:
      return CAIRO_FILTER_NEAREST;
    case ImageInterpolation::Low:
      return CAIRO_FILTER_FAST;
    case ImageInterpolation::High:
      return CAIRO_FILTER_BEST;
    case ImageInterpolation::Default:
    case ImageInterpolation::Medium:
      return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_GOOD;
}

bool finiteRect(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

}  // namespace

// ---- making contexts

GraphicsContext::GraphicsContext(cairo_t* cairo, Size size, double scale, bool vector)
    : cairo_(cairo), size_(size), scale_(scale), vector_(vector) {
  // The bottom state, which restoreGraphicsState never pops: state() reads the last element and
  // needs one there.
  states_.emplace_back();
}

GraphicsContext::~GraphicsContext() {
  if (cairo_) cairo_destroy(cairo_);
}

std::shared_ptr<GraphicsContext> GraphicsContext::bitmapContext(int pixelsWide, int pixelsHigh, double scale,
                                                                foundation::Error* error) {
  // The negated test refuses a NaN scale as well. The byte count is worked out in 64 bits, so two
  // large sides can't overflow int before the comparison.
  if (pixelsWide < 1 || pixelsHigh < 1 || pixelsWide > imaging::Bitmap::kMaxSide ||
      pixelsHigh > imaging::Bitmap::kMaxSide || !(scale > 0) || !std::isfinite(scale) ||
      std::uint64_t(pixelsWide) * std::uint64_t(pixelsHigh) * 4 > imaging::Bitmap::kMaxBytes) {
    foundation::setError(error, appkitError(kDrawingError, "A drawing of that size cannot be made."));
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    foundation::setError(error, appkitError(kDrawingError, "There is not enough memory for the drawing."));
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_surface_destroy(surface);  // the context holds it
  std::shared_ptr<GraphicsContext> context(
      new GraphicsContext(cr, Size{pixelsWide / scale, pixelsHigh / scale}, scale, false));
  // Base coordinates start at the lower left, Cairo's rows at the top. With 200 pixel rows at
  // scale 2 the drawing is 100 units high: y 0 goes to 200, the bottom edge, and y 100 to 0.
  context->state().baseToDevice = {scale, 0, 0, -scale, 0, double(pixelsHigh)};
  context->applyTransform();
  return context;
}

std::shared_ptr<GraphicsContext> GraphicsContext::recordingContext(const Rect& bounds) {
  cairo_surface_t* surface = nullptr;
  double top = 0;
  if (bounds.isEmpty() || !finiteRect(bounds)) {
    surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  } else {
    top = bounds.maxY();
    // The extents are in device space, where the top edge is row 0. Bounds from (10, 20), 100 by
    // 50, have their top at 70: y 70 goes to 0 and y 20 to 50, so the extents are 10, 0, 100, 50.
    cairo_rectangle_t extents{bounds.minX(), 0, bounds.width(), bounds.height()};
    surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  }
  cairo_t* cr = cairo_create(surface);
  cairo_surface_destroy(surface);
  std::shared_ptr<GraphicsContext> context(new GraphicsContext(cr, bounds.size, 1, true));
  context->recording_ = true;
  context->state().baseToDevice = {1, 0, 0, -1, 0, top};
  context->applyTransform();
  return context;
}

std::shared_ptr<GraphicsContext> GraphicsContext::contextWithCairo(cairo_t* cairo, Size size, bool vectorTarget) {
  if (!cairo) return nullptr;
  cairo_matrix_t found;
  cairo_get_matrix(cairo, &found);
  // Takes a reference of its own, since the destructor gives one back and the caller's must
  // survive it.
  std::shared_ptr<GraphicsContext> context(new GraphicsContext(cairo_reference(cairo), size, 1, vectorTarget));
  // First the flip over the height, then the matrix found in the caller's context, so a caller's
  // scaling or offset still holds. applyTransform then overwrites that matrix in the caller's
  // context, and it isn't put back when this one goes.
  context->state().baseToDevice = AffineTransform{1, 0, 0, -1, 0, size.height}.concatenating(fromCairo(found));
  context->applyTransform();
  return context;
}

std::shared_ptr<GraphicsContext> GraphicsContext::currentContext() { return tCurrent; }

void GraphicsContext::setCurrentContext(std::shared_ptr<GraphicsContext> context) { tCurrent = std::move(context); }

// ---- state

GraphicsContext::State& GraphicsContext::state() { return states_.back(); }
const GraphicsContext::State& GraphicsContext::state() const { return states_.back(); }

// Sends the whole transform to Cairo, user space to base first and base to device after. On false
// Cairo keeps its last usable matrix, so a caller must skip its painting instead of drawing under
// that old one.
bool GraphicsContext::applyTransform() {
  const State& s = state();
  const cairo_matrix_t m = toCairo(s.ctm.concatenating(s.baseToDevice));
  // A singular transform (a scale by 0) would put Cairo into an error state
  // for good: what is drawn under one covers nothing and is left out.
  cairo_matrix_t check = m;
  if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_matrix(cairo_, &m);
  return true;
}

void GraphicsContext::saveGraphicsState() {
  // Cairo's own save is needed beside the copy of State because the clip lives only in Cairo.
  cairo_save(cairo_);
  states_.push_back(states_.back());
}

void GraphicsContext::restoreGraphicsState() {
  // A restore without a save is ignored on both sides. Passing it on would put Cairo into an error
  // state, and popping the last state would leave state() without an element.
  if (states_.size() <= 1) return;
  states_.pop_back();
  cairo_restore(cairo_);
  applyTransform();
}

int GraphicsContext::graphicsStateDepth() const { return static_cast<int>(states_.size()) - 1; }

AffineTransform GraphicsContext::currentTransform() const { return state().ctm; }

void GraphicsContext::concat(const AffineTransform& transform) {
  // The new transform acts before those already there: after translate(10, 0) and scaleBy(2, 2)
  // the point (1, 1) is scaled to (2, 2), then moved to (12, 2).
  state().ctm = transform.concatenating(state().ctm);
  applyTransform();
}

void GraphicsContext::translate(double dx, double dy) { concat(AffineTransform::makeTranslation(dx, dy)); }
void GraphicsContext::scaleBy(double sx, double sy) { concat(AffineTransform::makeScale(sx, sy)); }
void GraphicsContext::rotateByDegrees(double degrees) {
  concat(AffineTransform::makeRotation(degrees * M_PI / 180.0));
}

bool GraphicsContext::isFlipped() const { return state().flipped; }
void GraphicsContext::setFlipped(bool flipped) { state().flipped = flipped; }
CompositingOperation GraphicsContext::compositingOperation() const { return state().operation; }
void GraphicsContext::setCompositingOperation(CompositingOperation operation) { state().operation = operation; }
ImageInterpolation GraphicsContext::imageInterpolation() const { return state().interpolation; }
void GraphicsContext::setImageInterpolation(ImageInterpolation interpolation) {
  state().interpolation = interpolation;
}
double GraphicsContext::alpha() const { return state().alpha; }
void GraphicsContext::setAlpha(double alpha) { state().alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0; }
bool GraphicsContext::shouldAntialias() const { return state().antialias; }
void GraphicsContext::setShouldAntialias(bool antialias) { state().antialias = antialias; }
Point GraphicsContext::patternPhase() const { return state().patternPhase; }
void GraphicsContext::setPatternPhase(Point phase) { state().patternPhase = phase; }
const Color& GraphicsContext::fillColor() const { return state().fill; }
void GraphicsContext::setFillColor(const Color& color) { state().fill = color; }
const Color& GraphicsContext::strokeColor() const { return state().stroke; }
void GraphicsContext::setStrokeColor(const Color& color) { state().stroke = color; }
const std::optional<Shadow>& GraphicsContext::shadow() const { return state().shadow; }
void GraphicsContext::setShadow(std::optional<Shadow> shadow) { state().shadow = std::move(shadow); }
const GraphicsContext::PathDefaults& GraphicsContext::pathDefaults() const { return state().defaults; }
GraphicsContext::PathDefaults& GraphicsContext::mutablePathDefaults() { return state().defaults; }

Rect GraphicsContext::clipBoundingBox() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cairo_, &x1, &y1, &x2, &y2);
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    // An unbounded recording without a clip: as large as arithmetic stays exact enough.
    const double big = std::numeric_limits<float>::max();
    return Rect(-big / 2, -big / 2, big, big);
  }
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

// ---- recording

const char* DrawingRecord::kindName() const {
  switch (kind) {
    case Kind::Fill:
      return "fill";
    case Kind::Stroke:
      return "stroke";
    case Kind::Clip:
      return "clip";
    case Kind::Image:
      return "image";
    case Kind::Gradient:
      return "gradient";
    case Kind::Text:
      return "text";
  }
  return "?";
}

DrawingRecord GraphicsContext::recordFor(DrawingRecord::Kind kind) const {
  DrawingRecord r;
  r.kind = kind;
  r.transform = state().ctm;
  r.operation = state().operation;
  r.alpha = state().alpha;
  r.flipped = state().flipped;
  r.interpolation = state().interpolation;
  // Clipping paints nothing and drawGradient casts no shadow, so their records carry none.
  if (kind != DrawingRecord::Kind::Clip && kind != DrawingRecord::Kind::Gradient) r.shadow = state().shadow;
  return r;
}

void GraphicsContext::record(DrawingRecord record) {
  if (recording_) records_.push_back(std::move(record));
}

// Works on a copy, so the caller's path keeps its unset values. What the path sets itself wins:
// with a default width of 3, a path without a width gets 3 and one set to 1 keeps 1.
BezierPath GraphicsContext::resolved(const BezierPath& path) const {
  const PathDefaults& d = state().defaults;
  BezierPath r = path;
  if (!r.lineWidth_) r.lineWidth_ = d.lineWidth;
  if (!r.lineCap_) r.lineCap_ = d.lineCap;
  if (!r.lineJoin_) r.lineJoin_ = d.lineJoin;
  if (!r.miterLimit_) r.miterLimit_ = d.miterLimit;
  if (!r.windingRule_) r.windingRule_ = d.windingRule;
  return r;
}

void GraphicsContext::replayInto(GraphicsContext& other) const {
  cairo_surface_t* surface = cairo_get_target(cairo_);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_RECORDING) return;
  cairo_surface_flush(surface);
  other.applyTransform();
  cairo_save(other.cairo_);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  // The recording's device space is our base flipped at the top edge.
  cairo_matrix_t m = toCairo(state().baseToDevice);
  // A pattern's matrix leads from the drawing's user space to the pattern's own: a recording with
  // bounds from y 0 to 50 maps base y 50 to row 0, and so lands upright in the other context.
  cairo_pattern_set_matrix(pattern, &m);
  cairo_set_source(other.cairo_, pattern);
  cairo_paint_with_alpha(other.cairo_, other.state().alpha);
  cairo_pattern_destroy(pattern);
  cairo_restore(other.cairo_);
}

// ---- painting

void GraphicsContext::withShadow(const std::function<void()>& paint, bool keepsPath) {
  const State& s = state();
  const bool casts = s.shadow && !inShadow_ && s.shadow->shadowColor().alphaComponent() > 0 && s.alpha > 0;
  if (!casts) {
    paint();
    return;
  }
  const Shadow shadow = *s.shadow;
  cairo_path_t* path = keepsPath ? cairo_copy_path(cairo_) : nullptr;
  // The shape alone, drawn into a group, then used as a mask in the
  // shadow's colour at the offset (in device space).
  inShadow_ = true;
  cairo_push_group(cairo_);
  paint();
  cairo_pattern_t* shape = cairo_pop_group(cairo_);
  inShadow_ = false;
  cairo_matrix_t toShape, userToDevice;
  cairo_pattern_get_matrix(shape, &toShape);
  cairo_get_matrix(cairo_, &userToDevice);
  cairo_matrix_t deviceToUser = userToDevice;
  if (cairo_matrix_invert(&deviceToUser) == CAIRO_STATUS_SUCCESS) {
    const Size offset = shadow.shadowOffset();
    const AffineTransform& b = s.baseToDevice;
    // The offset is in base units, so user scaling or rotation leaves it alone. In a bitmap at
    // scale 2, an offset of (2, -3) gives ox 4 and oy 6: 4 pixels right, 6 down.
    const double ox = b.a * offset.width + b.c * offset.height, oy = b.b * offset.width + b.d * offset.height;
    const double r = std::max(0.0, shadow.shadowBlurRadius()) * std::hypot(b.a, b.b);
    std::vector<Point> samples{{0, 0}};
    // Five faint copies, at the centre and half a radius to each side, stand for the blur; a
    // radius of up to half a pixel gets the one sharp copy.
    if (r > 0.5) samples = {{0, 0}, {-r / 2, 0}, {r / 2, 0}, {0, -r / 2}, {0, r / 2}};
    auto c = shadow.shadowColor().rgba();
    cairo_save(cairo_);
    cairo_identity_matrix(cairo_);
    cairo_set_operator(cairo_, CAIRO_OPERATOR_OVER);
    // The alpha is shared out among the copies, so together they never exceed the whole: 0.5 over
    // five is 0.1 each, about 0.41 where all overlap.
    cairo_set_source_rgba(cairo_, c[0], c[1], c[2], c[3] * s.alpha / samples.size());
    for (const Point& sample : samples) {
      cairo_matrix_t m, shift;
      // With the identity matrix set, the pattern is looked up from device pixels. Moving the copy
      // by (4, 6) means reading 4 left and 6 up, hence the minus signs; from there the way leads
      // back to user space and into the group.
      cairo_matrix_init_translate(&shift, -(ox + sample.x), -(oy + sample.y));
      cairo_matrix_multiply(&m, &shift, &deviceToUser);
      cairo_matrix_multiply(&m, &m, &toShape);
      cairo_pattern_set_matrix(shape, &m);
      cairo_mask(cairo_, shape);
    }
    cairo_restore(cairo_);
  }
  cairo_pattern_destroy(shape);
  if (path) {
    cairo_new_path(cairo_);
    cairo_append_path(cairo_, path);
    cairo_path_destroy(path);
  }
  paint();
}

void GraphicsContext::paintShape(const Color& color, CompositingOperation operation, bool strokeShape) {
  if (state().shadow && !inShadow_) {
    withShadow([&] { paintShape(color, operation, strokeShape); }, true);
    return;
  }
  const State& s = state();
  cairo_set_operator(cairo_, cairoOperator(operation));
  cairo_set_antialias(cairo_, s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  auto draw = [&] { strokeShape ? cairo_stroke(cairo_) : cairo_fill(cairo_); };
  if (color.colorSpace() != Color::Space::Pattern) {
    auto c = color.rgba();
    cairo_set_source_rgba(cairo_, c[0], c[1], c[2], c[3] * s.alpha);
    draw();
    return;
  }
  const auto& image = color.patternImage();
  const auto rep = image && !image->representations().empty() ? image->representations().front() : nullptr;
  cairo_surface_t* tile = rep && rep->bitmap() ? rep->surfaceCache().surfaceFor(*rep->bitmap()) : nullptr;
  const Size tileSize = image ? image->size() : Size{};
  if (!tile || !(tileSize.width > 0) || !(tileSize.height > 0)) {
    // The path has to go even though nothing is painted, or it would stay behind on Cairo.
    cairo_new_path(cairo_);
    return;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, cairoFilter(s.interpolation));
  // User space → base → the tile (upright in base coordinates, its top row
  // highest, from the base origin moved by the phase) → its pixels.
  const double kx = rep->pixelsWide() / tileSize.width, ky = rep->pixelsHigh() / tileSize.height;
  const AffineTransform baseToTile{kx, 0, 0, -ky, -s.patternPhase.x * kx, s.patternPhase.y * ky};
  // baseToDevice is left out because the tile is tied to base coordinates: translating user space
  // moves the shape over a pattern that stays put.
  cairo_matrix_t m = toCairo(s.ctm.concatenating(baseToTile));
  cairo_pattern_set_matrix(pattern, &m);
  const double alpha = color.alphaComponent() * s.alpha;
  if (alpha >= 1) {
    cairo_set_source(cairo_, pattern);
    draw();
  } else {
    // The shape as a mask at the alpha, so the operation stays bounded by it.
    cairo_push_group_with_content(cairo_, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cairo_, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cairo_, 0, 0, 0, std::clamp(alpha, 0.0, 1.0));
    draw();
    cairo_pattern_t* mask = cairo_pop_group(cairo_);
    cairo_set_operator(cairo_, cairoOperator(operation));
    cairo_set_source(cairo_, pattern);
    cairo_mask(cairo_, mask);
    cairo_pattern_destroy(mask);
  }
  cairo_pattern_destroy(pattern);
}

void GraphicsContext::fillPath(const BezierPath& path) { fillPath(path, state().operation); }

void GraphicsContext::fillPath(const BezierPath& path, CompositingOperation operation) {
  const BezierPath p = resolved(path);
  // Under a singular transform the paint is skipped but the record is still made, as it tells what
  // was asked for.
  if (applyTransform()) {
    cairo_new_path(cairo_);
    detail::appendPath(cairo_, p);
    cairo_set_fill_rule(cairo_, p.windingRule() == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                        : CAIRO_FILL_RULE_WINDING);
    paintShape(state().fill, operation, false);
  }
  DrawingRecord r = recordFor(DrawingRecord::Kind::Fill);
  r.path = p;
  r.color = state().fill;
  r.operation = operation;
  record(std::move(r));
}

void GraphicsContext::strokePath(const BezierPath& path) {
  const BezierPath p = resolved(path);
  DrawingRecord r = recordFor(DrawingRecord::Kind::Stroke);
  r.path = p;
  r.color = state().stroke;
  if (!applyTransform()) {
    record(std::move(r));
    return;
  }
  cairo_new_path(cairo_);
  detail::appendPath(cairo_, p);
  double width = p.lineWidth();
  if (!(width > 0) || !std::isfinite(width)) {
    // The thinnest line the target can show: one device pixel.
    double dx = 1, dy = 0;
    // Turns one device pixel into user units: on a bitmap at scale 2 with no other transform it
    // gives 0.5. The length is taken, so a rotation doesn't matter.
    cairo_device_to_user_distance(cairo_, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  cairo_set_line_width(cairo_, width);
  switch (p.lineCapStyle()) {
    case LineCapStyle::Butt:
      cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
      break;
    case LineCapStyle::Round:
      cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_ROUND);
      break;
    case LineCapStyle::Square:
      cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_SQUARE);
      break;
  }
  switch (p.lineJoinStyle()) {
    case LineJoinStyle::Miter:
      cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_MITER);
      break;
    case LineJoinStyle::Round:
      cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_ROUND);
      break;
    case LineJoinStyle::Bevel:
      cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_BEVEL);
      break;
  }
  cairo_set_miter_limit(cairo_, std::max(1.0, p.miterLimit()));
  // A pattern Cairo would refuse (a negative length, nothing drawn at all)
  // draws solid instead.
  const auto& dash = p.lineDash();
  double total = 0;
  bool valid = !dash.empty();
  for (double d : dash) {
    if (!(d >= 0) || !std::isfinite(d)) valid = false;
    total += d;
  }
  // Cairo keeps a dash until the next setting, so the other branch has to clear it, or a solid
  // line would take over the last one's dashes.
  if (valid && total > 0 && std::isfinite(p.lineDashPhase()))
    cairo_set_dash(cairo_, dash.data(), static_cast<int>(dash.size()), p.lineDashPhase());
  else
    cairo_set_dash(cairo_, nullptr, 0, 0);
  paintShape(state().stroke, state().operation, true);
  record(std::move(r));
}

void GraphicsContext::clipToPath(const BezierPath& path, bool replace) {
  const BezierPath p = resolved(path);
  const bool drawable = applyTransform();
  // Without this a clip can only narrow the one before. The clip belongs to the saved state, so a
  // matching restoreGraphicsState brings the old one back even after a reset.
  if (replace) cairo_reset_clip(cairo_);
  cairo_new_path(cairo_);
  if (drawable) detail::appendPath(cairo_, p);  // else an empty path: nothing is left inside
  cairo_set_fill_rule(cairo_, p.windingRule() == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                      : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cairo_);
  DrawingRecord r = recordFor(DrawingRecord::Kind::Clip);
  r.path = p;
  r.replacesClip = replace;
  record(std::move(r));
}

void GraphicsContext::drawGradient(const Gradient& gradient, const BezierPath& area, Point start, Point end,
                                   bool extendBefore, bool extendAfter) {
  if (gradient.numberOfColorStops() == 0) return;
  const BezierPath p = resolved(area);
  if (!applyTransform()) return;
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  detail::appendPath(cairo_, p);
  cairo_set_fill_rule(cairo_, p.windingRule() == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                      : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cairo_);
  const double dx = end.x - start.x, dy = end.y - start.y, length2 = dx * dx + dy * dy;
  if (length2 > 0 && (!extendBefore || !extendAfter)) {
    // Cairo extends both ends or neither: keep the side that must stay
    // unpainted out with a clip across the axis.
    const double big = 1e7, len = std::sqrt(length2), ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    // From (0, 0) to (100, 0) with only extendBefore, a goes far back to x -1e7 and b stays at
    // 100. The four corners then make a band reaching 1e7 to either side of the axis, and the clip
    // cuts off what lies past x 100.
    const Point a = extendBefore ? Point{start.x - ux * big, start.y - uy * big} : start;
    const Point b = extendAfter ? Point{end.x + ux * big, end.y + uy * big} : end;
    cairo_new_path(cairo_);
    cairo_move_to(cairo_, a.x + nx * big, a.y + ny * big);
    cairo_line_to(cairo_, b.x + nx * big, b.y + ny * big);
    cairo_line_to(cairo_, b.x - nx * big, b.y - ny * big);
    cairo_line_to(cairo_, a.x - nx * big, a.y - ny * big);
    cairo_close_path(cairo_);
    cairo_clip(cairo_);
  }
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (std::size_t i = 0; i < gradient.numberOfColorStops(); ++i) {
    auto c = gradient.colorAtStop(i).rgba();
    cairo_pattern_add_color_stop_rgba(pattern, gradient.locationAtStop(i), c[0], c[1], c[2], c[3]);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cairo_, pattern);
  cairo_set_operator(cairo_, cairoOperator(state().operation));
  if (length2 > 0)
    cairo_paint_with_alpha(cairo_, state().alpha);
  else if (extendAfter)  // no axis: the last colour, as beyond the end
    cairo_paint_with_alpha(cairo_, state().alpha);
  cairo_pattern_destroy(pattern);
  cairo_restore(cairo_);
  DrawingRecord r = recordFor(DrawingRecord::Kind::Gradient);
  r.path = p;
  for (std::size_t i = 0; i < gradient.numberOfColorStops(); ++i) {
    r.colors.push_back(gradient.colorAtStop(i));
    r.locations.push_back(gradient.locationAtStop(i));
  }
  r.start = start;
  r.end = end;
  record(std::move(r));
}

void GraphicsContext::drawSurface(void* surfacePointer, int pixelsWide, int pixelsHigh, const Rect& inRect,
                                  const Rect& fromRect, CompositingOperation operation, double fraction,
                                  bool respectFlipped) {
  auto* surface = static_cast<cairo_surface_t*>(surfacePointer);
  const Rect in = inRect.standardized();
  // A zero width or height asks for the whole surface. The rectangle counts in pixels from the
  // lower left, while rows run from the top.
  Rect from = fromRect.size.width == 0 || fromRect.size.height == 0 ? Rect(0, 0, pixelsWide, pixelsHigh)
                                                                    : fromRect.standardized();
  if (!surface || in.isEmpty() || from.isEmpty() || !finiteRect(in) || !finiteRect(from)) return;
  const State& s = state();
  if (!applyTransform()) return;
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  // User space → the surface's pixels (rows from the top): from's part of
  // the source fills `in`, upright in y-up coordinates, or in flipped ones
  // when asked to respect them.
  const double sx = from.width() / in.width(), sy = from.height() / in.height();
  const bool turn = respectFlipped && s.flipped;
  const double d = turn ? sy : -sy;
  // For 40 rows drawn into y 10 to 30, sy is 2. Upright, f is 60: y 30 reads row 0 and y 10 row
  // 40. Turned, f is -20: y 10 reads row 0, so the picture's top lies at the smaller y, where a
  // flipped context has its upper edge.
  const double f = turn ? pixelsHigh - from.minY() - in.maxY() * sy : pixelsHigh - from.minY() + in.minY() * sy;
  cairo_matrix_t m;
  cairo_matrix_init(&m, sx, 0, 0, d, from.minX() - in.minX() * sx, f);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_matrix(pattern, &m);
  // Filtering at the border reads just past the surface; padding repeats the edge pixels there
  // instead of blending towards clear ones.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, cairoFilter(s.interpolation));
  // The image is clipped to its rectangle, its shadow only by the state's clip.
  withShadow(
      [&] {
        // Saved and restored inside the lambda so the rectangle's clip doesn't reach the shadow,
        // which withShadow paints between its two calls.
        cairo_save(cairo_);
        cairo_rectangle(cairo_, in.minX(), in.minY(), in.width(), in.height());
        cairo_clip(cairo_);
        cairo_set_source(cairo_, pattern);
        cairo_set_operator(cairo_, cairoOperator(operation));
        cairo_paint_with_alpha(cairo_, std::clamp(fraction, 0.0, 1.0) * s.alpha);
        cairo_restore(cairo_);
      },
      false);
  cairo_pattern_destroy(pattern);
  cairo_restore(cairo_);
}

void GraphicsContext::drawAttributedString(const AttributedString& string, const Rect& rect, bool wraps) {
  const Rect r = rect.standardized();
  DrawingRecord record = recordFor(DrawingRecord::Kind::Text);
  record.text = string.string();
  record.rect = r;
  const TextAttributes first = string.attributesAtIndex(0);
  record.font = first.font.value_or(detail::defaultFont());
  record.color = first.foregroundColor.value_or(Color::blackColor());
  if (string.string().empty() || r.isEmpty() || !finiteRect(r) || !applyTransform()) {
    this->record(std::move(record));
    return;
  }
  const State& s = state();
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  cairo_rectangle(cairo_, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cairo_);
  // Pango lays lines downwards from its origin: put it at the top left.
  if (s.flipped) {
    cairo_translate(cairo_, r.minX(), r.minY());
  } else {
    cairo_translate(cairo_, r.minX(), r.maxY());
    cairo_scale(cairo_, 1, -1);
  }
  detail::PangoLayoutPtr layout = detail::makeLayout(cairo_, string, r.width(), wraps);
  const Size extent = detail::layoutSize(layout.get());
  double dx = 0;
  // Unwrapped lines are placed by hand: text 80 wide in 200 moves 60 to be centred, or 120 to end
  // at the right. Text wider than the rectangle gives a negative shift when centred, so the clip
  // cuts both sides.
  if (!wraps && first.alignment == TextAlignment::Center) dx = (r.width() - extent.width) / 2;
  if (!wraps && first.alignment == TextAlignment::Right) dx = r.width() - extent.width;
  cairo_translate(cairo_, dx, 0);
  record.fromRect =
      Rect(r.minX() + dx, s.flipped ? r.minY() : r.maxY() - extent.height, extent.width, extent.height);
  cairo_set_operator(cairo_, cairoOperator(s.operation));
  withShadow(
      [&] {
        if (s.alpha >= 1) {
          detail::showLayout(cairo_, layout.get());
        } else {
          // Drawn whole into a group and then faded once, so glyphs that overlap don't show
          // through each other.
          cairo_push_group(cairo_);
          detail::showLayout(cairo_, layout.get());
          cairo_pop_group_to_source(cairo_);
          cairo_paint_with_alpha(cairo_, s.alpha);
        }
      },
      false);
  cairo_restore(cairo_);
  this->record(std::move(record));
}

void GraphicsContext::drawImageRep(const BitmapImageRep& rep, const Rect& inRect, const Rect& fromRect,
                                   CompositingOperation operation, double fraction, bool respectFlipped,
                                   const std::string& name) {
  if (!rep.bitmap()) return;
  cairo_surface_t* surface = rep.surfaceCache().surfaceFor(*rep.bitmap());
  drawSurface(surface, rep.pixelsWide(), rep.pixelsHigh(), inRect, fromRect, operation, fraction, respectFlipped);
  DrawingRecord r = recordFor(DrawingRecord::Kind::Image);
  r.path = BezierPath::bezierPathWithRect(inRect);
  r.rect = inRect;
  r.fromRect = fromRect.size.width == 0 || fromRect.size.height == 0
                   ? Rect(0, 0, rep.pixelsWide(), rep.pixelsHigh())
                   : fromRect;
  r.pixelsWide = rep.pixelsWide();
  r.pixelsHigh = rep.pixelsHigh();
  r.operation = operation;
  // The same product drawSurface paints with: fraction 0.5 under a state alpha of 0.5 gives 0.25.
  r.alpha = std::clamp(fraction, 0.0, 1.0) * state().alpha;
  r.imageName = name;
  record(std::move(r));
}

void GraphicsContext::drawBitmap(const std::shared_ptr<const imaging::Bitmap>& bitmap, const Rect& inRect,
                                 const Rect& fromRect, CompositingOperation operation, double fraction) {
  if (!bitmap || bitmap->empty()) return;
  BitmapImageRep rep(bitmap);
  drawImageRep(rep, inRect, fromRect, operation, fraction);
}

bool GraphicsContext::drawRenderedImage(const RenderedImageSource& source, const Rect& inRect, const Rect& fromRect,
                                        CompositingOperation operation, double fraction, foundation::Error* error) {
  const Rect in = inRect.standardized();
  const Rect from = fromRect.size.width == 0 || fromRect.size.height == 0 ? source.extent() : fromRect.standardized();
  // False means a failed render or an empty source or target; when nothing shows, the returns
  // below give true, as leaving it out is a correct result.
  if (in.isEmpty() || from.isEmpty() || !finiteRect(in) || !finiteRect(from)) return false;
  // Has to come before clipBoundingBox, which answers in the matrix Cairo holds.
  if (!applyTransform()) return true;  // covers nothing
  // Only what the clip lets through is asked for, so a page zoomed far in
  // renders the visible part, not the whole enlarged page.
  const Rect visible = in.intersection(clipBoundingBox());
  if (visible.isEmpty()) return true;
  // Source units for one user unit: a source 50 wide drawn 100 wide gives 0.5, so with both
  // starting at 0 a visible strip from 20 to 60 asks for the source's 10 to 30.
  const double kx = from.width() / in.width(), ky = from.height() / in.height();
  const Rect part(from.minX() + (visible.minX() - in.minX()) * kx, from.minY() + (visible.minY() - in.minY()) * ky,
                  visible.width() * kx, visible.height() * ky);
  double wide, high;
  // A vector target has no pixel size, so the part is rendered at one pixel for one source unit.
  if (vector_) {
    wide = part.width();
    high = part.height();
  } else {
    // The two sides are sent through the full transform as vectors and their lengths taken, so a
    // rotated image still gets its true size: 100 units under a user scale of 3 at bitmap scale 2
    // ask for 600 pixels.
    const AffineTransform toDevice = state().ctm.concatenating(state().baseToDevice);
    const Size across = toDevice.apply(Size{visible.width(), 0});
    const Size up = toDevice.apply(Size{0, visible.height()});
    wide = std::hypot(across.width, across.height);
    high = std::hypot(up.width, up.height);
  }
  const double limit = imaging::Bitmap::kMaxSide;
  // The small allowance keeps rounding noise from adding a pixel: 600.0000000001 gives 600, not
  // 601. Clamping comes before the cast, so the value fits an int and is at least 1; past the
  // limit the result is stretched.
  const int pixelsWide = static_cast<int>(std::clamp(std::ceil(wide - 1e-9), 1.0, limit));
  const int pixelsHigh = static_cast<int>(std::clamp(std::ceil(high - 1e-9), 1.0, limit));
  auto pixels = source.renderRect(part, pixelsWide, pixelsHigh, error);
  if (!pixels || pixels->empty()) return false;
  auto shared = std::make_shared<const imaging::Bitmap>(std::move(*pixels));
  drawBitmap(shared, visible, {}, operation, fraction);
  return true;
}

// ---- the target

std::optional<imaging::Bitmap> GraphicsContext::bitmap(foundation::Error* error) const {
  return detail::bitmapFromSurface(cairo_get_target(cairo_), error);
}

void GraphicsContext::flushGraphics() { cairo_surface_flush(cairo_get_target(cairo_)); }

// ---- scopes

CurrentContextScope::CurrentContextScope(std::shared_ptr<GraphicsContext> context)
    : previous_(GraphicsContext::currentContext()) {
  // The initializer has saved the old context by now. Scopes must end in the reverse order of
  // their making, or an older context would be put back over a newer one.
  GraphicsContext::setCurrentContext(std::move(context));
}

CurrentContextScope::~CurrentContextScope() { GraphicsContext::setCurrentContext(std::move(previous_)); }

GraphicsStateScope::GraphicsStateScope(GraphicsContext* context)
    : context_(context ? context->shared_from_this() : GraphicsContext::currentContext()) {
  // A null argument picks the current context, and with none there the scope does nothing. Holding
  // the pointer makes the destructor restore the same context, even if the current one has changed
  // meanwhile.
  if (context_) context_->saveGraphicsState();
}

GraphicsStateScope::~GraphicsStateScope() {
  if (context_) context_->restoreGraphicsState();
}

// ---- PDF

namespace {
cairo_status_t appendPDFBytes(void* closure, const unsigned char* bytes, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

PDFDocument::PDFDocument() {
  // Cairo keeps the address of data_, so the document must stay where it is while the surface
  // lives. The size here is provisional; beginPage sets the real one before a page is drawn.
  surface_ = cairo_pdf_surface_create_for_stream(&appendPDFBytes, &data_, 612, 792);
  cairo_ = cairo_create(static_cast<cairo_surface_t*>(surface_));
}

PDFDocument::~PDFDocument() {
  page_.reset();
  if (cairo_) cairo_destroy(cairo_);
  if (surface_) {
    // Finishing writes the last bytes into data_ while it still exists. A page context kept by a
    // caller holds the surface alive, so leaving this to the last reference could write after
    // data_ is gone.
    if (!finished_) cairo_surface_finish(static_cast<cairo_surface_t*>(surface_));
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  }
}

std::shared_ptr<GraphicsContext> PDFDocument::beginPage(Size mediaSize) {
  endPage();
  // Tested after endPage, so a refused size still closes the page before. The negated tests refuse
  // NaN too.
  if (finished_ || !(mediaSize.width > 0) || !(mediaSize.height > 0)) return nullptr;
  cairo_pdf_surface_set_size(static_cast<cairo_surface_t*>(surface_), mediaSize.width, mediaSize.height);
  // The pages share one Cairo context. contextWithCairo builds on the matrix it finds, so without
  // this the last page's flip would be applied again, and its clip would still hold.
  cairo_identity_matrix(cairo_);
  cairo_reset_clip(cairo_);
  page_ = GraphicsContext::contextWithCairo(cairo_, mediaSize, true);
  return page_;
}

void PDFDocument::endPage() {
  // Lets the call be repeated: without an open page no blank one is put out. Saves that a page
  // left open are undone next, so that they don't run on into the following page.
  if (!page_) return;
  while (page_->graphicsStateDepth() > 0) page_->restoreGraphicsState();
  page_.reset();
  cairo_show_page(cairo_);
  ++pages_;
}

bool PDFDocument::finish(foundation::Error* error) {
  endPage();
  if (!finished_) {
    finished_ = true;
    cairo_surface_finish(static_cast<cairo_surface_t*>(surface_));
  }
  const cairo_status_t status = cairo_surface_status(static_cast<cairo_surface_t*>(surface_));
  // Errors stick to the object they arise in: a bad drawing call shows on the Cairo context, a
  // failed write on the surface, so both are asked. The surface's is reported first.
  if (status != CAIRO_STATUS_SUCCESS || cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    const cairo_status_t failed = status != CAIRO_STATUS_SUCCESS ? status : cairo_status(cairo_);
    foundation::setError(error, appkitError(kDrawingError, std::string("The PDF could not be made: ") +
                                                               cairo_status_to_string(failed)));
    return false;
  }
  return true;
}

}  // namespace appkit
