// Images: representations, named images, drawing into an image, and drawing
// an image through the current context.
#include "appkit/image.h"

#include <cmath>
#include <map>
#include <mutex>

#include "appkit/detail/cairo_support.h"
#include "appkit/graphics_context.h"
#include "foundation/bundle.h"
#include "foundation/path_utils.h"
#include "imaging/image_file.h"

namespace appkit {

using foundation::Rect;
using foundation::Size;

// A size without positive width and height falls back to the pixel size, one point per pixel: a
// 640 by 480 bitmap given Size{0, 0} measures 640 by 480 points. The body reads bitmap_, since the
// parameter has been moved from.
BitmapImageRep::BitmapImageRep(std::shared_ptr<const imaging::Bitmap> bitmap, Size size)
    : bitmap_(std::move(bitmap)), size_(size), cache_(std::make_unique<detail::CairoSurfaceCache>()) {
  if ((size_.width <= 0 || size_.height <= 0) && bitmap_) size_ = Size{double(bitmap_->width()), double(bitmap_->height())};
}

// Defaulted here, where CairoSurfaceCache is a complete type, as the unique_ptr needs to delete
// it.
BitmapImageRep::~BitmapImageRep() = default;

namespace {

// The mutex guards both maps and isn't recursive, while ~Image of a named image locks it too: the
// last reference to such an image must not be dropped while it is held.
struct NamedImages {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Image>> registered;  // by setName; not retained
  std::map<std::string, std::shared_ptr<Image>> found;     // read from the main bundle, kept
};

NamedImages& namedImages() {
  static NamedImages images;
  return images;
}

// The image of a decoded file: upright, as many points as its resolution says.
std::shared_ptr<Image> imageFromDecoded(imaging::Image decoded) {
  imaging::Bitmap bitmap = std::move(decoded.bitmap);
  const auto& p = decoded.properties;
  // Orientation 1 is already upright; a bitmap that cannot be turned gives no image rather than a
  // sideways one.
  if (p.orientation != 1) {
    auto turned = imaging::applyOrientation(bitmap, p.orientation);
    if (!turned) return nullptr;
    bitmap = std::move(*turned);
  }
  double dpiX = p.hasResolution() ? p.dpiWidth : 72, dpiY = p.hasResolution() ? p.dpiHeight : 72;
  // Orientations 5 to 8 exchange rows and columns, so the resolutions change axes with them. A 400
  // by 200 bitmap at 144 by 72 dpi, orientation 6, becomes 200 by 400 at 72 by 144, which is 200
  // by 200 points.
  if (p.orientation >= 5) std::swap(dpiX, dpiY);
  const Size size{bitmap.width() * 72.0 / dpiX, bitmap.height() * 72.0 / dpiY};
  return Image::imageWithBitmap(std::move(bitmap), size);
}

}  // namespace

Image::Image(Size size) : size_(size) {}

Image::~Image() {
  if (!name_.empty()) {
    auto& named = namedImages();
    std::lock_guard lock(named.mutex);
    auto it = named.registered.find(name_);
    // The weak reference to this image has already expired when its destructor runs. A live entry
    // therefore belongs to another image that took the name, and stays.
    if (it != named.registered.end() && it->second.expired()) named.registered.erase(it);
  }
}

std::shared_ptr<Image> Image::imageWithBitmap(imaging::Bitmap bitmap, Size size) {
  return imageWithBitmap(std::make_shared<const imaging::Bitmap>(std::move(bitmap)), size);
}

// Null or empty bitmaps give null. The image takes its size from the representation, which has
// already replaced a missing size with the pixel size.
std::shared_ptr<Image> Image::imageWithBitmap(std::shared_ptr<const imaging::Bitmap> bitmap, Size size) {
  if (!bitmap || bitmap->empty()) return nullptr;
  auto rep = std::make_shared<BitmapImageRep>(std::move(bitmap), size);
  auto image = std::make_shared<Image>(rep->size());
  image->addRepresentation(std::move(rep));
  return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, foundation::Error* error) {
  auto decoded = imaging::readImage(path, {}, error);
  return decoded ? imageFromDecoded(std::move(*decoded)) : nullptr;
}

std::shared_ptr<Image> Image::imageWithData(const foundation::Data& data, foundation::Error* error) {
  auto decoded = imaging::readImage(std::span<const std::uint8_t>(data.data(), data.size()), {}, error);
  return decoded ? imageFromDecoded(std::move(*decoded)) : nullptr;
}

// Looks first among images named by setName, then among those read earlier, and last in the main
// bundle. The lock is let go before the file is found and decoded, so other lookups need not wait
// for that.
std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  auto& named = namedImages();
  {
    std::lock_guard lock(named.mutex);
    if (auto it = named.registered.find(name); it != named.registered.end())
      if (auto image = it->second.lock()) return image;
    if (auto it = named.found.find(name); it != named.found.end()) return it->second;
  }
  auto bundle = foundation::Bundle::mainBundle();
  if (!bundle) return nullptr;
  std::string path;
  // "photo.png" is first sought as resource "photo" of type "png". If that finds nothing, or the
  // name has no extension, the whole name is tried with each type in turn, and the first hit wins.
  if (!foundation::path::pathExtension(name).empty())
    path = bundle->pathForResource(foundation::path::deletingPathExtension(name), foundation::path::pathExtension(name));
  for (const char* type : {"png", "tiff", "tif", "jpg", "jpeg", "jp2"}) {
    if (!path.empty()) break;
    path = bundle->pathForResource(name, type);
  }
  if (path.empty()) return nullptr;
  auto image = imageWithContentsOfFile(path);
  if (!image) return nullptr;
  std::lock_guard lock(named.mutex);
  // Another thread may have read it meanwhile: keep the first.
  auto [it, inserted] = named.found.emplace(name, image);
  // Only the image kept in the map gets the name; a thread that lost the race returns the winner's
  // image and drops its own.
  if (inserted) image->name_ = name;
  return it->second;
}

// A name held by another living image is refused before anything changes. Otherwise the old entry
// goes, if it is this image's or expired, and the new one is made; an empty name just unregisters.
// The image must be owned by a shared_ptr, or weak_from_this registers an already expired entry.
bool Image::setName(const std::string& name) {
  auto& named = namedImages();
  std::lock_guard lock(named.mutex);
  if (!name.empty()) {
    auto it = named.registered.find(name);
    if (it != named.registered.end() && !it->second.expired() && it->second.lock().get() != this) return false;
  }
  if (!name_.empty()) {
    auto it = named.registered.find(name_);
    if (it != named.registered.end() && (it->second.expired() || it->second.lock().get() == this))
      named.registered.erase(it);
  }
  name_ = name;
  if (!name.empty()) named.registered[name] = weak_from_this();
  return true;
}

void Image::resetNamedImagesForTesting() {
  auto& named = namedImages();
  std::map<std::string, std::shared_ptr<Image>> found;  // let go of outside the lock (~Image takes it)
  std::lock_guard lock(named.mutex);
  named.registered.clear();
  found.swap(named.found);
}

void Image::addRepresentation(std::shared_ptr<BitmapImageRep> rep) {
  if (!rep) return;
  // Only the first representation can give an unsized image its size; later ones leave it alone.
  if ((size_.width <= 0 || size_.height <= 0) && reps_.empty()) size_ = rep->size();
  reps_.push_back(std::move(rep));
}

void Image::removeRepresentation(const std::shared_ptr<BitmapImageRep>& rep) {
  std::erase(reps_, rep);
}

std::shared_ptr<const imaging::Bitmap> Image::bitmap() const {
  return reps_.empty() ? nullptr : reps_.front()->bitmap();
}

// Calls don't nest: a second one does nothing, and the first unlockFocus ends the drawing.
// Fractional sizes round up, so 10.5 points ask for a context 11 wide, and an image without size
// still gets 1 by 1.
void Image::lockFocus() {
  if (focusContext_) return;
  const int w = static_cast<int>(std::ceil(size_.width)), h = static_cast<int>(std::ceil(size_.height));
  auto context = GraphicsContext::bitmapContext(std::max(w, 1), std::max(h, 1));
  if (!context) return;
  // Drawing that is already there is the starting point.
  if (auto rep = reps_.empty() ? nullptr : reps_.front()) {
    context->drawImageRep(*rep, Rect(0, 0, w, h), {}, CompositingOperation::Copy, 1);
  }
  previousContext_ = GraphicsContext::currentContext();
  focusContext_ = std::move(context);
  GraphicsContext::setCurrentContext(focusContext_);
}

void Image::unlockFocus() {
  if (!focusContext_) return;
  auto pixels = focusContext_->bitmap();
  // The earlier context comes back even when no pixels could be had; in that case the old
  // representations stay.
  GraphicsContext::setCurrentContext(std::move(previousContext_));
  focusContext_.reset();
  if (!pixels) return;
  // The drawn pixels replace every representation, finer ones included, while the size in points
  // stays as it was.
  reps_.clear();
  reps_.push_back(std::make_shared<BitmapImageRep>(std::make_shared<const imaging::Bitmap>(std::move(*pixels)), size_));
}

void Image::drawInRect(const Rect& rect) const {
  drawInRect(rect, Rect(), CompositingOperation::SourceOver, 1, false);
}

void Image::drawInRect(const Rect& rect, const Rect& fromRect, CompositingOperation operation, double fraction) const {
  drawInRect(rect, fromRect, operation, fraction, false);
}

void Image::drawInRect(const Rect& rect, const Rect& fromRect, CompositingOperation operation, double fraction,
                       bool respectFlipped) const {
  auto context = GraphicsContext::currentContext();
  // Written as !(x > 0) so that a NaN size is turned away too, before the divisions below.
  if (!context || reps_.empty() || !(size_.width > 0) || !(size_.height > 0)) return;
  const auto& rep = reps_.front();
  // fromRect is in points of the image; the representation's pixels may be finer.
  Rect fromPixels;
  if (fromRect.size.width != 0 && fromRect.size.height != 0) {
    // With 200 pixels across 100 points kx is 2, so a source at x 10, 20 wide, becomes x 20, 40
    // wide. A source without width or height leaves fromPixels empty.
    const double kx = rep->pixelsWide() / size_.width, ky = rep->pixelsHigh() / size_.height;
    const Rect f = fromRect.standardized();
    fromPixels = Rect(f.minX() * kx, f.minY() * ky, f.width() * kx, f.height() * ky);
  }
  context->drawImageRep(*rep, rect, fromPixels, operation, fraction, respectFlipped, name_);
}

void Image::drawAtPoint(foundation::Point point, const Rect& fromRect, CompositingOperation operation,
                        double fraction) const {
  // Drawn at natural size: that of the source part, made positive if its sides were negative, or
  // the whole image's when no part is given.
  const Size s = fromRect.size.width != 0 && fromRect.size.height != 0 ? fromRect.standardized().size : size_;
  drawInRect(Rect(point, s), fromRect, operation, fraction, false);
}

std::optional<foundation::Data> Image::TIFFRepresentation(foundation::Error* error) const {
  auto pixels = bitmap();
  if (!pixels) return std::nullopt;
  imaging::Image file{*pixels, {}};
  file.properties.format = imaging::ImageFormat::TIFF;
  file.properties.pixelWidth = pixels->width();
  file.properties.pixelHeight = pixels->height();
  if (size_.width > 0 && size_.height > 0) {
    // The inverse of the sizing in imageFromDecoded: 200 pixels over 100 points are written as 144
    // dpi, and read back as 100 points.
    file.properties.dpiWidth = 72.0 * pixels->width() / size_.width;
    file.properties.dpiHeight = 72.0 * pixels->height() / size_.height;
  }
  imaging::WriteOptions options;
  options.format = imaging::ImageFormat::TIFF;
  return imaging::encodeImages(std::span<const imaging::Image>(&file, 1), options, error);
}

std::shared_ptr<Image> ImageValue::imageOf(const foundation::PropertyValue& value) {
  // A value that holds no object, or one of another class, gives null through the cast.
  auto object = std::dynamic_pointer_cast<ImageValue>(value.object());
  return object ? object->image() : nullptr;
}

}  // namespace appkit
