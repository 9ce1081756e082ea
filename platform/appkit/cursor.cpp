// Cursors: the shared standard ones and the current cursor.
#include "appkit/cursor.h"

#include <map>

#include "appkit/window_backend.h"

namespace appkit {

namespace {
// Keeps one process-wide current cursor and one shared object per standard kind; setting a cursor
// stores it here first and then tells the window backend, if there is one.
std::shared_ptr<Cursor>& current() {
  static std::shared_ptr<Cursor> cursor;
  return cursor;
}
}  // namespace

Cursor::Cursor(std::shared_ptr<Image> image, foundation::Point hotSpot)
    : kind_(Kind::Custom), image_(std::move(image)), hotSpot_(hotSpot) {}

std::shared_ptr<Cursor> Cursor::cursorOfKind(Kind kind) {
  static std::map<Kind, std::shared_ptr<Cursor>> cursors;
  auto& cursor = cursors[kind];
  if (!cursor) cursor.reset(new Cursor(kind));
  return cursor;
}

void Cursor::set() {
  // A cursor that no shared pointer owns locks to null, so the call leaves the current cursor as
  // it was.
  auto self = weak_from_this().lock();
  if (!self) return;
  current() = std::move(self);
  if (auto backend = windowBackend()) backend->cursorChanged(*this);
}

std::shared_ptr<Cursor> Cursor::currentCursor() {
  if (!current()) current() = arrowCursor();
  return current();
}

}  // namespace appkit
