// The GTK 4 window backend: peers of our windows, events into the
// application's queue, cursors, pop-up menus, and GTK's main context served
// from the main run loop's waits.
#include "appkit/gtk_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "appkit/cursor.h"
#include "appkit/errors.h"
#include "appkit/event.h"
#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "appkit/menu.h"
#include "appkit/view.h"
#include "appkit/view_rendering.h"
#include "appkit/tooltip.h"
#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/user_defaults.h"

namespace appkit {

namespace {

using foundation::Point;
using foundation::Rect;

class GtkBackend;
GtkBackend* gBackend = nullptr;

unsigned modifiersOf(GdkModifierType state) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= kEventModifierShift;
  if (state & GDK_CONTROL_MASK) m |= kEventModifierControl;
  if (state & GDK_ALT_MASK) m |= kEventModifierOption;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) m |= kEventModifierCommand;
  if (state & GDK_LOCK_MASK) m |= kEventModifierCapsLock;
  return m;
}

std::string utf8(char32_t c) {
  char buffer[8] = {};
  const int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The characters and key code of a key that types nothing through the input
// method: the editing and moving keys, and keys pressed with Control.
bool keyOf(guint keyval, std::string& characters, unsigned short& keyCode) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      characters = "\r";
      keyCode = keycodes::kReturn;
      return true;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      characters = "\t";
      keyCode = keycodes::kTab;
      return true;
    case GDK_KEY_BackSpace:
      characters = "\x7f";
      keyCode = keycodes::kDelete;
      return true;
    case GDK_KEY_Escape:
      characters = "\x1b";
      keyCode = keycodes::kEscape;
      return true;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      characters = utf8(keys::kForwardDelete);
      keyCode = keycodes::kForwardDelete;
      return true;
    case GDK_KEY_Left:
      characters = utf8(keys::kLeftArrow);
      keyCode = keycodes::kLeftArrow;
      return true;
    case GDK_KEY_Right:
      characters = utf8(keys::kRightArrow);
      keyCode = keycodes::kRightArrow;
      return true;
    case GDK_KEY_Up:
      characters = utf8(keys::kUpArrow);
      keyCode = keycodes::kUpArrow;
      return true;
    case GDK_KEY_Down:
      characters = utf8(keys::kDownArrow);
      keyCode = keycodes::kDownArrow;
      return true;
    case GDK_KEY_Home:
      characters = utf8(keys::kHome);
      return true;
    case GDK_KEY_End:
      characters = utf8(keys::kEnd);
      return true;
    case GDK_KEY_Page_Up:
      characters = utf8(keys::kPageUp);
      return true;
    case GDK_KEY_Page_Down:
      characters = utf8(keys::kPageDown);
      return true;
    default: {
      const gunichar c = gdk_keyval_to_unicode(keyval);
      if (!c) return false;
      characters = utf8(c);
      return true;
    }
  }
}

const char* cursorName(Cursor::Kind kind) {
  switch (kind) {
    case Cursor::Kind::Arrow:
      return "default";
    case Cursor::Kind::IBeam:
      return "text";
    case Cursor::Kind::Crosshair:
      return "crosshair";
    case Cursor::Kind::ClosedHand:
      return "grabbing";
    case Cursor::Kind::OpenHand:
      return "grab";
    case Cursor::Kind::PointingHand:
      return "pointer";
    case Cursor::Kind::ResizeLeft:
      return "w-resize";
    case Cursor::Kind::ResizeRight:
      return "e-resize";
    case Cursor::Kind::ResizeLeftRight:
      return "ew-resize";
    case Cursor::Kind::ResizeUp:
      return "n-resize";
    case Cursor::Kind::ResizeDown:
      return "s-resize";
    case Cursor::Kind::ResizeUpDown:
      return "ns-resize";
    case Cursor::Kind::OperationNotAllowed:
      return "not-allowed";
    case Cursor::Kind::DragCopy:
      return "copy";
    case Cursor::Kind::DragLink:
      return "alias";
    case Cursor::Kind::ContextualMenu:
      return "context-menu";
    case Cursor::Kind::Custom:
      return "default";
  }
  return "default";
}

// A GdkCursor for ours: by name, or from a custom cursor's pixels.
GdkCursor* makeCursor(const Cursor& cursor) {
  if (cursor.kind() == Cursor::Kind::Custom && cursor.image()) {
    auto bitmap = cursor.image()->bitmap();
    std::optional<imaging::Bitmap> rgba = bitmap ? bitmap->toRGBA8() : std::nullopt;
    if (rgba && !rgba->empty() && rgba->bitsPerComponent() == 8) {
      const int w = rgba->width(), h = rgba->height();
      std::vector<guint8> pixels;
      pixels.reserve(rgba->rowBytes() * h);
      for (int y = 0; y < h; ++y) pixels.insert(pixels.end(), rgba->row(y), rgba->row(y) + rgba->rowBytes());
      GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
      GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(w) * 4);
      g_bytes_unref(bytes);
      const auto hot = cursor.hotSpot();
      GdkCursor* c = gdk_cursor_new_from_texture(texture, static_cast<int>(hot.x), static_cast<int>(hot.y), nullptr);
      g_object_unref(texture);
      return c;
    }
  }
  return gdk_cursor_new_from_name(cursorName(cursor.kind()), nullptr);
}

// Runs fn on the main run loop's next pass (not inside GTK's dispatch).
void later(std::function<void()> fn) { foundation::RunLoop::main()->perform(std::move(fn), {foundation::kCommonRunLoopModes}); }

// One item of a menu shown by GTK: its action and where its entry sits, so
// that a validation just before the menu opens reaches what GTK shows.
struct MenuEntry {
  std::weak_ptr<MenuItem> item;
  GSimpleAction* action = nullptr;  // held
  GMenu* section = nullptr;         // held; nullptr for a submenu's entry
  int position = 0;
  std::string label;
  std::string detailedAction;
  std::string accel;
};
void releaseEntries(std::vector<MenuEntry>& entries);
// The GTK window of one of our windows on screen, or nullptr.
GtkWidget* gtkWindowOf(const Window& window);

void addItems(Menu& menu, GMenu* model, GSimpleActionGroup* actions, std::function<void(long)> onChoice,
              const std::string& prefix, const std::string& group, std::vector<MenuEntry>* entries = nullptr);

// A window of its own on screen. It also shows a window laid over it: the
// sheet attached to its window, drawn hanging from the top of its content,
// or a modal panel run over it (an alert), drawn in the middle; of panels
// run one inside another the latest shows. The one laid over gets the
// pointer events over it and every key while it shows; the rest of the
// window takes no input meanwhile.
class GtkPeer : public WindowPeer {
 public:
  explicit GtkPeer(Window& window);
  ~GtkPeer() override;

  void titleChanged() override { gtk_window_set_title(GTK_WINDOW(window_), ours_.title().c_str()); }
  void frameChanged() override;
  void visibilityChanged() override;
  void keyChanged() override {
    if (ours_.isKeyWindow() && ours_.isVisible()) gtk_window_present(GTK_WINDOW(window_));
  }
  void needsDisplay(const Rect&) override {
    if (!drawing_) gtk_widget_queue_draw(area_);
  }
  void fullScreenChanged() override {
    if (ours_.isFullScreen())
      gtk_window_fullscreen(GTK_WINDOW(window_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  void setCursor(const Cursor& cursor);
  // The application's menu bar above the content (nullptr: none).
  void setMainMenu(Menu* menu);
  GtkWidget* area() const { return area_; }
  GtkWidget* gtkWindow() const { return window_; }
  Window& window() const { return ours_; }
  // The window laid over this one changed or must be painted again.
  void overlayNeedsDisplay() {
    if (!drawing_) gtk_widget_queue_draw(area_);
  }
  // Modal panels shown over this window.
  void addPanel(const std::shared_ptr<Window>& panel) {
    removePanel(*panel);
    panels_.push_back(panel);
    overlayNeedsDisplay();
  }
  void removePanel(const Window& panel) {
    std::erase_if(panels_, [&](const std::weak_ptr<Window>& p) {
      auto locked = p.lock();
      return !locked || locked.get() == &panel;
    });
    overlayNeedsDisplay();
  }
  // The attached sheet while it shows, else the modal panel while it shows.
  std::shared_ptr<Window> shownOverlay() const;
  // Where the window laid over goes in the content, y-up.
  Rect overlayRect(const Window& overlay) const;
  // Puts its frame where it is drawn on the screen.
  void placeOverlay(Window& overlay) const;

 private:
  static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);
  static gboolean closeRequest(GtkWindow*, gpointer self);
  static void activeChanged(GObject*, GParamSpec*, gpointer self);
  static void resized(GtkDrawingArea*, int width, int height, gpointer self);
  static gboolean event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self);
  static gboolean queryTooltip(GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip, gpointer self);
  static void commit(GtkIMContext*, const char* text, gpointer self);
  static void menuBarMenuShown(GtkWidget* popover, gpointer self);
  void syncMenuEntries();
  bool areaPoint(GdkEvent* event, Point& p) const;
  bool insideArea(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }
  // Sends a pointer or key event to the window laid over; true when it went
  // there or was swallowed because one is up.
  bool routeToOverlay(GdkEvent* event, Point p, bool havePoint);
  void post(const Event& e) { Application::shared()->postEvent(e); }
  // The press's place in a run of clicks (2 for a double click), after the
  // desktop's double-click time and distance; a release carries its press's.
  long clickCountOf(GdkEvent* event, Point p);
  std::shared_ptr<Window> shared() const { return std::static_pointer_cast<Window>(ours_.weak_from_this().lock()); }

  Window& ours_;  // owns this peer
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  std::vector<GtkWidget*> menuBarPopovers_;  // the bar's menus, in bar order
  std::vector<MenuEntry> menuEntries_;
  GtkIMContext* im_ = nullptr;
  bool drawing_ = false;
  bool overlayTookPress_ = false;
  struct LastPress {
    guint button = 0;
    guint32 time = 0;
    Point at;
    long count = 0;
  } lastPress_;
  std::vector<std::weak_ptr<Window>> panels_;
  int width_ = 0, height_ = 0;
};

GtkPeer::GtkPeer(Window& window) : ours_(window) {
  window_ = gtk_window_new();
  g_object_ref_sink(window_);
  area_ = gtk_drawing_area_new();
  const auto size = ours_.frame().size;
  width_ = std::max(1, static_cast<int>(std::lround(size.width)));
  height_ = std::max(1, static_cast<int>(std::lround(size.height)));
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), width_);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), height_);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &GtkPeer::draw, this, nullptr);
  gtk_widget_set_focusable(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_hexpand(area_, TRUE);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box_), area_);
  gtk_window_set_child(GTK_WINDOW(window_), box_);
  gtk_window_set_resizable(GTK_WINDOW(window_), (ours_.styleMask() & kWindowStyleResizable) != 0);
  gtk_window_set_decorated(GTK_WINDOW(window_), (ours_.styleMask() & kWindowStyleTitled) != 0);
  gtk_window_set_deletable(GTK_WINDOW(window_), (ours_.styleMask() & kWindowStyleClosable) != 0);
  titleChanged();
  g_signal_connect(window_, "close-request", G_CALLBACK(&GtkPeer::closeRequest), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkPeer::activeChanged), this);
  g_signal_connect(area_, "resize", G_CALLBACK(&GtkPeer::resized), this);
  // Tool tips come from the views under the pointer.
  gtk_widget_set_has_tooltip(area_, TRUE);
  g_signal_connect(area_, "query-tooltip", G_CALLBACK(&GtkPeer::queryTooltip), this);
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  g_signal_connect(legacy, "event", G_CALLBACK(&GtkPeer::event), this);
  gtk_widget_add_controller(window_, legacy);
  im_ = gtk_im_context_simple_new();
  gtk_im_context_set_client_widget(im_, area_);
  g_signal_connect(im_, "commit", G_CALLBACK(&GtkPeer::commit), this);
}

GtkPeer::~GtkPeer() {
  for (auto* popover : menuBarPopovers_) g_signal_handlers_disconnect_by_data(popover, this);
  releaseEntries(menuEntries_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(im_, this);
  gtk_im_context_set_client_widget(im_, nullptr);
  g_object_unref(im_);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
  gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
}

void GtkPeer::frameChanged() {
  const auto size = ours_.frame().size;
  const int w = std::max(1, static_cast<int>(std::lround(size.width)));
  const int h = std::max(1, static_cast<int>(std::lround(size.height)));
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), w);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), h);
  gtk_widget_queue_draw(area_);
}

void GtkPeer::visibilityChanged() {
  if (ours_.isVisible()) {
    // A sheet belongs to its window: a window manager keeps it in front of
    // it and places it there.
    auto parent = ours_.sheetParent();
    GtkWidget* parentWindow = parent ? gtkWindowOf(*parent) : nullptr;
    gtk_window_set_transient_for(GTK_WINDOW(window_), parentWindow ? GTK_WINDOW(parentWindow) : nullptr);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(area_);
    gtk_im_context_focus_in(im_);
  } else {
    gtk_widget_set_visible(window_, FALSE);
  }
}

void GtkPeer::setMainMenu(Menu* menu) {
  for (auto* popover : menuBarPopovers_) g_signal_handlers_disconnect_by_data(popover, this);
  menuBarPopovers_.clear();
  releaseEntries(menuEntries_);
  if (menuBar_) {
    gtk_box_remove(GTK_BOX(box_), menuBar_);
    menuBar_ = nullptr;
  }
  gtk_widget_insert_action_group(window_, "qxmain", nullptr);
  if (!menu || menu->numberOfItems() == 0) return;
  menu->update();
  for (const auto& item : menu->items())
    if (auto sub = item->submenu()) sub->update();
  GMenu* model = g_menu_new();
  GSimpleActionGroup* actions = g_simple_action_group_new();
  std::weak_ptr<Menu> weak = std::static_pointer_cast<Menu>(menu->shared_from_this());
  addItems(*menu, model, actions, [weak](long index) {
    if (auto m = weak.lock()) m->performActionForItemAtIndex(index);
  }, "main", "qxmain", &menuEntries_);
  gtk_widget_insert_action_group(window_, "qxmain", G_ACTION_GROUP(actions));
  g_object_unref(actions);
  menuBar_ = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  gtk_box_prepend(GTK_BOX(box_), menuBar_);
  // Each menu of the bar is validated as it opens, and opening one tells
  // the program that the user works in the menus. The bar's items hold
  // their menus as popovers.
  for (GtkWidget* barItem = gtk_widget_get_first_child(menuBar_); barItem;
       barItem = gtk_widget_get_next_sibling(barItem))
    for (GtkWidget* child = gtk_widget_get_first_child(barItem); child; child = gtk_widget_get_next_sibling(child))
      if (GTK_IS_POPOVER(child)) {
        menuBarPopovers_.push_back(child);
        g_signal_connect(child, "show", G_CALLBACK(&GtkPeer::menuBarMenuShown), this);
      }
}

void GtkPeer::menuBarMenuShown(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  auto menu = Application::shared()->mainMenu();
  if (!menu) return;
  // Inside GTK's dispatch, before the menu maps: what the validation
  // decides shows at once.
  menu->beginTracking();
  std::function<void(Menu&)> validate = [&](Menu& m) {
    for (const auto& item : m.items())
      if (auto sub = item->submenu()) {
        sub->update();
        validate(*sub);
      }
  };
  validate(*menu);
  self->syncMenuEntries();
}

void GtkPeer::syncMenuEntries() {
  for (auto& entry : menuEntries_) {
    auto item = entry.item.lock();
    if (!item) continue;
    g_simple_action_set_enabled(entry.action, item->isEnabled());
    if (!entry.section || item->title() == entry.label) continue;
    // A title the validation changed: the entry is put in again with it.
    entry.label = item->title();
    GMenuItem* replacement = g_menu_item_new(entry.label.c_str(), entry.detailedAction.c_str());
    if (!entry.accel.empty()) g_menu_item_set_attribute(replacement, "accel", "s", entry.accel.c_str());
    g_menu_remove(entry.section, entry.position);
    g_menu_insert_item(entry.section, entry.position, replacement);
    g_object_unref(replacement);
  }
}

void GtkPeer::setCursor(const Cursor& cursor) {
  GdkCursor* c = makeCursor(cursor);
  gtk_widget_set_cursor(area_, c);
  if (c) g_object_unref(c);
}

void GtkPeer::draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  auto keep = self->shared();
  if (!keep) return;
  self->drawing_ = true;
  const auto size = self->ours_.frame().size;
  if (std::lround(size.width) != width || std::lround(size.height) != height) {
    // The window system sized the window: ours follows (its origin is ours).
    self->width_ = width;
    self->height_ = height;
    self->ours_.setFrame(Rect(self->ours_.frame().origin, {double(width), double(height)}), false);
  }
  // One flip at the top: our base coordinates are y-up.
  cairo_matrix_t given;
  cairo_get_matrix(cr, &given);
  auto context = GraphicsContext::contextWithCairo(cr, {double(width), double(height)}, false);
  context->setDrawingToScreen(true);
  drawWindow(self->ours_, *context);
  if (auto sheet = self->shownOverlay()) {
    cairo_set_matrix(cr, &given);
    // A soft shadow, then the window laid over. A window run modally shows
    // its title in a bar above it, where there is room; sheets and alerts
    // have none.
    const Rect r = self->overlayRect(*sheet);
    const double left = r.minX(), top = height - r.maxY();
    constexpr double kTitleBarHeight = 24;
    const bool titleBar = !sheet->isSheet() && sheet->level() < kModalPanelWindowLevel && !sheet->title().empty() &&
                          top >= kTitleBarHeight + 6;
    const double shadowTop = titleBar ? top - kTitleBarHeight : top;
    cairo_save(cr);
    for (int i = 1; i <= 6; ++i) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
      cairo_rectangle(cr, left - i, shadowTop - (shadowTop > 0 ? i : 0), r.width() + 2 * i,
                      r.height() + top - shadowTop + i + (shadowTop > 0 ? i : 0));
      cairo_fill(cr);
    }
    if (titleBar) {
      cairo_pattern_t* bar = cairo_pattern_create_linear(0, shadowTop, 0, top);
      cairo_pattern_add_color_stop_rgb(bar, 0, 0.91, 0.91, 0.91);
      cairo_pattern_add_color_stop_rgb(bar, 1, 0.82, 0.82, 0.82);
      cairo_set_source(cr, bar);
      cairo_rectangle(cr, left, shadowTop, r.width(), kTitleBarHeight);
      cairo_fill(cr);
      cairo_pattern_destroy(bar);
      cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 13);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, sheet->title().c_str(), &extents);
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      cairo_move_to(cr, std::round(left + (r.width() - extents.width) / 2 - extents.x_bearing),
                    std::round(shadowTop + (kTitleBarHeight - extents.height) / 2 - extents.y_bearing));
      cairo_show_text(cr, sheet->title().c_str());
    }
    cairo_restore(cr);
    // Drawn apart, as a window of its own, then put in place.
    const int sw = std::max(1, int(std::lround(r.width()))), sh = std::max(1, int(std::lround(r.height())));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* sheetCairo = cairo_create(surface);
    {
      auto sheetContext = GraphicsContext::contextWithCairo(sheetCairo, {double(sw), double(sh)}, false);
      sheetContext->setDrawingToScreen(true);
      drawWindow(*sheet, *sheetContext);
    }
    cairo_destroy(sheetCairo);
    cairo_surface_flush(surface);
    cairo_set_source_surface(cr, surface, left, top);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
  }
  self->drawing_ = false;
}

std::shared_ptr<Window> GtkPeer::shownOverlay() const {
  if (auto sheet = ours_.attachedSheet(); sheet && sheet->isVisible()) return sheet;
  for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
    if (auto panel = it->lock(); panel && panel->isVisible()) return panel;
  return nullptr;
}

Rect GtkPeer::overlayRect(const Window& overlay) const {
  const auto size = overlay.frame().size;
  const double x = std::round((width_ - size.width) / 2);
  // A sheet hangs from the top edge; a panel sits a little above the middle.
  if (overlay.isSheet()) return Rect(x, height_ - size.height, size.width, size.height);
  return Rect(x, std::max(0.0, std::round((height_ - size.height) * 0.6)), size.width, size.height);
}

void GtkPeer::placeOverlay(Window& overlay) const {
  const Rect r = overlayRect(overlay);
  const Point origin = ours_.frame().origin;
  overlay.setFrameOrigin({origin.x + r.minX(), origin.y + r.minY()});
}

bool GtkPeer::routeToOverlay(GdkEvent* e, Point p, bool havePoint) {
  auto sheet = shownOverlay();
  if (!sheet) {
    overlayTookPress_ = false;
    return false;
  }
  const GdkEventType type = gdk_event_get_event_type(e);
  const unsigned modifiers = modifiersOf(gdk_event_get_modifier_state(e));
  if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) {
    std::string characters;
    unsigned short code = static_cast<unsigned short>(gdk_key_event_get_keycode(e));
    if (!keyOf(gdk_key_event_get_keyval(e), characters, code)) return true;
    post(Event::keyEvent(type == GDK_KEY_PRESS ? EventType::KeyDown : EventType::KeyUp, modifiers, sheet, characters,
                         characters, code));
    return true;
  }
  if (!havePoint) return true;
  const Rect r = overlayRect(*sheet);
  const Point inSheet{p.x - r.minX(), p.y - r.minY()};
  const bool inside = r.contains(p);
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      const bool down = type == GDK_BUTTON_PRESS;
      if (gdk_button_event_get_button(e) != 1) return true;
      if (down && !inside) return true;  // the window under it takes no clicks
      if (!down && !overlayTookPress_) return true;
      overlayTookPress_ = down;
      post(Event::mouseEvent(down ? EventType::LeftMouseDown : EventType::LeftMouseUp, inSheet, modifiers, sheet,
                             clickCountOf(e, p)));
      return true;
    }
    case GDK_MOTION_NOTIFY:
      if (inside || overlayTookPress_)
        post(Event::mouseEvent(overlayTookPress_ ? EventType::LeftMouseDragged : EventType::MouseMoved, inSheet,
                               modifiers, sheet, 0));
      return true;
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

gboolean GtkPeer::closeRequest(GtkWindow*, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  // A window without a close button (an alert) is not closed by the window
  // system, nor one with a sheet up.
  if (!(self->ours_.styleMask() & kWindowStyleClosable) || self->shownOverlay()) return TRUE;
  std::weak_ptr<Window> weak = self->shared();
  later([weak] {
    if (auto w = weak.lock()) w->performClose(w.get());
  });
  return TRUE;  // we close it ourselves, when the window agrees
}

void GtkPeer::activeChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(self->window_));
  std::weak_ptr<Window> weak = self->shared();
  later([weak, active] {
    auto w = weak.lock();
    if (!w || !w->isVisible()) return;
    // While a window runs modally no other becomes key (nor is raised over it).
    auto modal = Application::shared()->modalWindow();
    if (active && modal && modal != w) return;
    if (active) {
      // The sheet shown over it is where the user works (after a file
      // chooser closed, say): it stays key, so its next click acts.
      if (auto sheet = w->attachedSheet(); sheet && sheet->isVisible() && sheet->canBecomeKeyWindow())
        sheet->makeKeyWindow();
      else
        w->makeKeyWindow();
    } else {
      if (auto sheet = w->attachedSheet()) sheet->resignKeyWindow();
      w->resignKeyWindow();
    }
  });
}

void GtkPeer::resized(GtkDrawingArea*, int width, int height, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  if (width == self->width_ && height == self->height_) return;
  self->width_ = width;
  self->height_ = height;
  std::weak_ptr<Window> weak = self->shared();
  later([weak, width, height] {
    if (auto w = weak.lock()) w->setFrame(Rect(w->frame().origin, {double(width), double(height)}));
  });
}

bool GtkPeer::areaPoint(GdkEvent* event, Point& p) const {
  double x = 0, y = 0;
  if (!gdk_event_get_position(event, &x, &y)) return false;
  // Surface coordinates → the window widget's → the drawing area's (y down).
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
  double ax = 0, ay = 0;
  if (!gtk_widget_translate_coordinates(window_, area_, x - sx, y - sy, &ax, &ay)) return false;
  p = Point{ax, double(height_) - ay};
  return true;
}

long GtkPeer::clickCountOf(GdkEvent* e, Point p) {
  if (gdk_event_get_event_type(e) != GDK_BUTTON_PRESS) return std::max(1L, lastPress_.count);
  const guint button = gdk_button_event_get_button(e);
  const guint32 time = gdk_event_get_time(e);
  int interval = 400, distance = 5;
  g_object_get(gtk_widget_get_settings(area_), "gtk-double-click-time", &interval, "gtk-double-click-distance",
               &distance, nullptr);
  const bool again = lastPress_.count > 0 && button == lastPress_.button && time - lastPress_.time <= guint32(interval) &&
                     std::abs(p.x - lastPress_.at.x) <= distance && std::abs(p.y - lastPress_.at.y) <= distance;
  lastPress_ = {button, time, p, again ? lastPress_.count + 1 : 1};
  return lastPress_.count;
}

gboolean GtkPeer::queryTooltip(GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  auto window = self->shared();
  if (!window || keyboard) return FALSE;
  // The drawing area's y runs down; the window's up. A sheet or panel laid
  // over the window answers for the points it covers.
  const Point p{double(x), double(self->height_ - y)};
  std::optional<std::string> tip;
  if (auto overlay = self->shownOverlay()) {
    const Rect r = self->overlayRect(*overlay);
    if (!r.contains(p)) return FALSE;
    tip = toolTipAtWindowPoint(*overlay, Point{p.x - r.minX(), p.y - r.minY()});
  } else {
    tip = toolTipAtWindowPoint(*window, p);
  }
  if (!tip || tip->empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, tip->c_str());
  return TRUE;
}

gboolean GtkPeer::event(GtkEventControllerLegacy*, GdkEvent* e, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  auto window = self->shared();
  if (!window) return FALSE;
  const GdkEventType type = gdk_event_get_event_type(e);
  const unsigned modifiers = modifiersOf(gdk_event_get_modifier_state(e));
  Point p;
  if (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE || type == GDK_MOTION_NOTIFY || type == GDK_SCROLL ||
      type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) {
    const bool havePoint = type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE && self->areaPoint(e, p);
    if (self->routeToOverlay(e, p, havePoint)) return TRUE;
  }
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      if (!self->areaPoint(e, p)) return FALSE;
      const guint button = gdk_button_event_get_button(e);
      const bool down = type == GDK_BUTTON_PRESS;
      // Presses on the other widgets (the menu bar) are theirs; releases
      // come to the view that took the press wherever they are.
      if (down && !self->insideArea(p)) return FALSE;
      EventType t = button == 1   ? (down ? EventType::LeftMouseDown : EventType::LeftMouseUp)
                    : button == 3 ? (down ? EventType::RightMouseDown : EventType::RightMouseUp)
                                  : (down ? EventType::OtherMouseDown : EventType::OtherMouseUp);
      if (button >= 4 && button <= 7) return FALSE;  // old-style scrolling comes as scroll events
      gtk_widget_grab_focus(self->area_);
      self->post(Event::mouseEvent(t, p, modifiers, window, self->clickCountOf(e, p)));
      return TRUE;
    }
    case GDK_MOTION_NOTIFY: {
      if (!self->areaPoint(e, p)) return FALSE;
      const GdkModifierType state = gdk_event_get_modifier_state(e);
      EventType t = (state & GDK_BUTTON1_MASK)   ? EventType::LeftMouseDragged
                    : (state & GDK_BUTTON3_MASK) ? EventType::RightMouseDragged
                    : (state & GDK_BUTTON2_MASK) ? EventType::OtherMouseDragged
                                                 : EventType::MouseMoved;
      self->post(Event::mouseEvent(t, p, modifiers, window, 0));
      return TRUE;
    }
    case GDK_LEAVE_NOTIFY: {
      self->post(Event::enterExitEvent(EventType::MouseExited, {-1e9, -1e9}, window, nullptr));
      return FALSE;
    }
    case GDK_SCROLL: {
      self->areaPoint(e, p);
      double dx = 0, dy = 0;
      switch (gdk_scroll_event_get_direction(e)) {
        case GDK_SCROLL_UP:
          dy = 1;
          break;
        case GDK_SCROLL_DOWN:
          dy = -1;
          break;
        case GDK_SCROLL_LEFT:
          dx = 1;
          break;
        case GDK_SCROLL_RIGHT:
          dx = -1;
          break;
        case GDK_SCROLL_SMOOTH:
          gdk_scroll_event_get_deltas(e, &dx, &dy);
          dx = -dx;
          dy = -dy;
          break;
      }
      // A line of the wheel is ten points.
      self->post(Event::scrollEvent(p, modifiers, window, dx * 10, dy * 10));
      return TRUE;
    }
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
      if (type == GDK_KEY_PRESS && !(gdk_event_get_modifier_state(e) & (GDK_CONTROL_MASK | GDK_ALT_MASK)) &&
          gtk_im_context_filter_keypress(self->im_, e))
        return TRUE;  // typed text comes through commit
      std::string characters;
      unsigned short code = static_cast<unsigned short>(gdk_key_event_get_keycode(e));
      if (!keyOf(gdk_key_event_get_keyval(e), characters, code)) {
        if (type == GDK_KEY_PRESS) self->post(Event::keyEvent(EventType::FlagsChanged, modifiers, window, {}, {}, code));
        return FALSE;
      }
      std::string ignoring = characters;
      const guint lower = gdk_keyval_to_lower(gdk_key_event_get_keyval(e));
      if (const gunichar c = gdk_keyval_to_unicode(lower); c && characters.size() == 1 && characters[0] >= 0x20)
        ignoring = utf8(c);
      self->post(Event::keyEvent(type == GDK_KEY_PRESS ? EventType::KeyDown : EventType::KeyUp, modifiers, window,
                                 characters, ignoring, code));
      return TRUE;
    }
    case GDK_FOCUS_CHANGE:
      if (gdk_focus_event_get_in(e))
        gtk_im_context_focus_in(self->im_);
      else
        gtk_im_context_focus_out(self->im_);
      return FALSE;
    default:
      return FALSE;
  }
}

void GtkPeer::commit(GtkIMContext*, const char* text, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  std::shared_ptr<Window> window = self->shownOverlay();  // typing goes to a sheet or panel that is up
  if (!window) window = self->shared();
  if (!window || !text) return;
  // Each committed character is one key of its own.
  for (const char* c = text; *c; c = g_utf8_next_char(c)) {
    std::string one(c, static_cast<std::size_t>(g_utf8_next_char(c) - c));
    self->post(Event::keyEvent(EventType::KeyDown, Event::currentModifierFlags(), window, one, one, 0));
  }
}

// ---- menus

struct PopUp {
  GtkWidget* popover = nullptr;
  GSimpleActionGroup* actions = nullptr;
};

// Fills the model with the menu's items (sections between separators,
// submenus as submenus), each item one action of the group, which the
// model names as group.action.
void releaseEntries(std::vector<MenuEntry>& entries) {
  for (auto& entry : entries) {
    g_object_unref(entry.action);
    if (entry.section) g_object_unref(entry.section);
  }
  entries.clear();
}

// The accelerator GTK shows beside an item (e.g. "<Control><Shift>z"), or
// none when the item has no key equivalent.
std::string acceleratorOf(const MenuItem& item) {
  const std::string& key = item.keyEquivalent();
  if (key.empty()) return {};
  guint keyval = 0;
  const gunichar c = g_utf8_get_char_validated(key.c_str(), static_cast<gssize>(key.size()));
  if (c == static_cast<gunichar>(keys::kForwardDelete))
    keyval = GDK_KEY_Delete;
  else if (c == 0x7f || c == 0x08)
    keyval = GDK_KEY_BackSpace;
  else if (c == '\r')
    keyval = GDK_KEY_Return;
  else if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2))
    keyval = gdk_unicode_to_keyval(c);
  if (!keyval) return {};
  const unsigned m = item.keyEquivalentModifierMask();
  unsigned mods = 0;
  if (m & kEventModifierShift) mods |= GDK_SHIFT_MASK;
  if (m & kEventModifierControl) mods |= GDK_CONTROL_MASK;
  if (m & kEventModifierOption) mods |= GDK_ALT_MASK;
  if (m & kEventModifierCommand) mods |= GDK_SUPER_MASK;
  gchar* name = gtk_accelerator_name(keyval, static_cast<GdkModifierType>(mods));
  std::string accel = name ? name : "";
  g_free(name);
  return accel;
}

void addItems(Menu& menu, GMenu* model, GSimpleActionGroup* actions, std::function<void(long)> onChoice,
              const std::string& prefix, const std::string& group, std::vector<MenuEntry>* entries) {
  GMenu* section = g_menu_new();
  for (long i = 0; i < menu.numberOfItems(); ++i) {
    auto item = menu.itemAtIndex(i);
    if (item->isHidden()) continue;
    if (item->isSeparatorItem()) {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
      continue;
    }
    const std::string name = prefix + std::to_string(i);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item->isEnabled());
    auto* choice = new std::function<void()>([onChoice, i] { later([onChoice, i] { onChoice(i); }); });
    g_signal_connect_data(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer fn) {
                            (*static_cast<std::function<void()>*>(fn))();
                          }),
                          choice, +[](gpointer fn, GClosure*) { delete static_cast<std::function<void()>*>(fn); },
                          GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    MenuEntry record{item, G_SIMPLE_ACTION(g_object_ref(action)), nullptr, 0, item->title(), {}, {}};
    g_object_unref(action);
    if (auto sub = item->submenu()) {
      GMenu* submodel = g_menu_new();
      std::weak_ptr<Menu> weakSub = sub;
      addItems(*sub, submodel, actions,
               [weakSub](long index) {
                 if (auto s = weakSub.lock()) s->performActionForItemAtIndex(index);
               },
               name + "-", group, entries);
      g_menu_append_submenu(section, item->title().c_str(), G_MENU_MODEL(submodel));
      g_object_unref(submodel);
    } else {
      const std::string detailed = group + "." + name;
      GMenuItem* entry = g_menu_item_new(item->title().c_str(), detailed.c_str());
      const std::string accel = acceleratorOf(*item);
      if (!accel.empty()) g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
      record.section = G_MENU(g_object_ref(section));
      record.position = g_menu_model_get_n_items(G_MENU_MODEL(section));
      record.detailedAction = detailed;
      record.accel = accel;
      g_menu_append_item(section, entry);
      g_object_unref(entry);
    }
    std::vector<MenuEntry> unkept;
    (entries ? *entries : unkept).push_back(std::move(record));
    releaseEntries(unkept);
  }
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

class GtkBackend : public WindowBackend {
 public:
  const char* name() const override { return "gtk"; }

  std::unique_ptr<WindowPeer> createPeer(Window& window) override {
    if (window.isSheet()) return std::make_unique<HostedPeer>(window, window.sheetParent(), this);
    // A modal panel (an alert), and a window shown for a modal run, are
    // drawn over the window the user works in rather than as windows of
    // their own, which a window system may map behind it.
    if (window.level() >= kModalPanelWindowLevel || Application::shared()->modalWindow().get() == &window)
      return std::make_unique<PanelPeer>(window, this);
    auto peer = std::make_unique<GtkPeer>(window);
    peer->setMainMenu(Application::shared()->mainMenu().get());
    peers_.push_back(peer.get());
    return std::unique_ptr<WindowPeer>(new TrackedPeer(std::move(peer), this));
  }

  void cursorChanged(const Cursor& cursor) override {
    for (auto* p : peers_) p->setCursor(cursor);
  }

  GtkWidget* gtkWindowOf(const Window& window) const {
    for (auto* p : peers_)
      if (&p->window() == &window) return p->gtkWindow();
    return nullptr;
  }

  void mainMenuChanged(Menu* menu) override {
    for (auto* p : peers_) p->setMainMenu(menu);
  }

  bool popUpMenu(Menu& menu, View& view, Point location, std::function<void(long)> onChoice) override {
    auto window = view.window();
    if (!window) return false;
    GtkPeer* peer = peerOf(window.get());
    Point offset;
    if (!peer)
      // A sheet or panel drawn over another window: its menus open there.
      for (auto* p : peers_)
        if (p->shownOverlay() == window) {
          peer = p;
          offset = p->overlayRect(*window).origin;
        }
    if (!peer) return false;
    GMenu* model = g_menu_new();
    GSimpleActionGroup* actions = g_simple_action_group_new();
    addItems(menu, model, actions, std::move(onChoice), "item", "qxmenu");
    gtk_widget_insert_action_group(peer->area(), "qxmenu", G_ACTION_GROUP(actions));
    g_object_unref(actions);
    // Nested, as the menu bar's menus: a sliding menu sizes its surface
    // before its sections are measured, and is cut short.
    GtkWidget* popover = gtk_popover_menu_new_from_model_full(G_MENU_MODEL(model), GTK_POPOVER_MENU_NESTED);
    g_object_unref(model);
    gtk_widget_set_parent(popover, peer->area());
    const Point inWindow = view.convertPointToView(location, nullptr);
    const int height = gtk_widget_get_height(peer->area());
    // The menu's top left corner at the point (GTK would centre it there).
    GdkRectangle at{static_cast<int>(std::lround(inWindow.x + offset.x)),
                    height - static_cast<int>(std::lround(inWindow.y + offset.y)) - 1, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_halign(popover, GTK_ALIGN_START);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                       // Unparented once the choice's action has been dispatched.
                       g_idle_add_once([](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); }, p);
                     }),
                     nullptr);
    // Shown from GTK's own loop: one shown at once, while the press that
    // asked for it is still being handled, is sized too short.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer p) {
          if (gtk_widget_get_parent(GTK_WIDGET(p))) gtk_popover_popup(GTK_POPOVER(p));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(popover), g_object_unref);
    return true;
  }

 private:
  GtkPeer* peerOf(const Window* window) const {
    for (auto* p : peers_)
      if (&p->window() == window) return p;
    return nullptr;
  }

  // A sheet has no window of its own: the peer of its window draws it and
  // gives it its events.
  class HostedPeer : public WindowPeer {
   public:
    HostedPeer(Window& overlay, const std::shared_ptr<Window>& host, GtkBackend* backend)
        : overlay_(overlay), host_(host), backend_(backend) {}
    void titleChanged() override {}
    void frameChanged() override { redraw(); }
    void visibilityChanged() override {
      if (auto* h = host()) {
        if (overlay_.isVisible()) h->placeOverlay(overlay_);
        h->overlayNeedsDisplay();
      }
    }
    void keyChanged() override {}
    void needsDisplay(const Rect&) override { redraw(); }

   private:
    GtkPeer* host() const {
      auto h = host_.lock();
      return h ? backend_->peerOf(h.get()) : nullptr;
    }
    void redraw() {
      if (auto* h = host()) h->overlayNeedsDisplay();
    }
    Window& overlay_;
    std::weak_ptr<Window> host_;
    GtkBackend* backend_;
  };

  // A modal panel (an alert) is drawn over the key window, else over the
  // frontmost one, and given its events, as a sheet is. When that window
  // closes or goes off screen while the panel runs, the panel moves over
  // another window, else into a window of its own: whoever runs it waits
  // for an answer that only the user can give.
  class PanelPeer : public WindowPeer {
   public:
    PanelPeer(Window& panel, GtkBackend* backend) : panel_(panel), backend_(backend) {
      backend_->panels_.push_back(this);
      place(nullptr, false);  // the window shows it next
    }
    ~PanelPeer() override {
      std::erase(backend_->panels_, this);
      if (auto* h = host()) h->removePanel(panel_);
      if (own_) std::erase(backend_->peers_, own_.get());
    }
    // The window it lies over is closing or going off screen.
    void hostLeaving(const Window& leaving) {
      if (own_ || hostRaw_ != &leaving) return;
      if (auto* h = host()) h->removePanel(panel_);
      place(&leaving, true);
    }
    void titleChanged() override {
      if (own_) own_->titleChanged();
    }
    void frameChanged() override {
      if (own_) own_->frameChanged();
      redraw();
    }
    void visibilityChanged() override {
      if (own_) return own_->visibilityChanged();
      if (auto* h = host()) {
        if (panel_.isVisible()) h->placeOverlay(panel_);
        h->overlayNeedsDisplay();
      }
    }
    void keyChanged() override {
      if (own_) own_->keyChanged();
    }
    void needsDisplay(const Rect& r) override {
      if (own_) own_->needsDisplay(r);
      redraw();
    }

   private:
    // Over a visible window other than the one leaving, else on its own.
    void place(const Window* leaving, bool show) {
      auto app = Application::shared();
      std::vector<std::shared_ptr<Window>> candidates{app->keyWindow()};
      for (const auto& w : app->orderedWindows()) candidates.push_back(w);
      auto self = std::static_pointer_cast<Window>(panel_.shared_from_this());
      for (const auto& w : candidates)
        if (w && w.get() != &panel_ && w.get() != leaving && w->isVisible() && !w->isSheet())
          if (auto* h = backend_->peerOf(w.get())) {
            host_ = w;
            hostRaw_ = w.get();
            h->addPanel(self);
            if (show && panel_.isVisible()) h->placeOverlay(panel_);
            return;
          }
      host_.reset();
      hostRaw_ = nullptr;
      own_ = std::make_unique<GtkPeer>(panel_);
      backend_->peers_.push_back(own_.get());
      if (show && panel_.isVisible()) own_->visibilityChanged();
    }
    GtkPeer* host() const {
      if (own_) return nullptr;
      auto h = host_.lock();
      return h ? backend_->peerOf(h.get()) : nullptr;
    }
    void redraw() {
      if (auto* h = host()) h->overlayNeedsDisplay();
    }
    Window& panel_;
    GtkBackend* backend_;
    std::weak_ptr<Window> host_;
    const Window* hostRaw_ = nullptr;  // compared only: it may be going away
    std::unique_ptr<GtkPeer> own_;
  };

  // Panels lying over the window move away from it.
  void hostLeaving(const Window& window) {
    for (auto* panel : std::vector<PanelPeer*>(panels_)) panel->hostLeaving(window);
  }

  // Keeps the list of live peers for cursors and menus.
  class TrackedPeer : public WindowPeer {
   public:
    TrackedPeer(std::unique_ptr<GtkPeer> peer, GtkBackend* backend) : peer_(std::move(peer)), backend_(backend) {}
    ~TrackedPeer() override {
      std::erase(backend_->peers_, peer_.get());
      backend_->hostLeaving(peer_->window());
    }
    void titleChanged() override { peer_->titleChanged(); }
    void frameChanged() override { peer_->frameChanged(); }
    void visibilityChanged() override {
      peer_->visibilityChanged();
      if (!peer_->window().isVisible()) backend_->hostLeaving(peer_->window());
    }
    void keyChanged() override { peer_->keyChanged(); }
    void needsDisplay(const Rect& r) override { peer_->needsDisplay(r); }
    void fullScreenChanged() override { peer_->fullScreenChanged(); }

   private:
    std::unique_ptr<GtkPeer> peer_;
    GtkBackend* backend_;
  };

  std::vector<GtkPeer*> peers_;
  std::vector<PanelPeer*> panels_;
};

GtkWidget* gtkWindowOf(const Window& window) { return gBackend ? gBackend->gtkWindowOf(window) : nullptr; }

// The main run loop's waits serve GTK's main context: its descriptors are
// polled with ours, up to the sooner of our deadline and its next timeout,
// and what became ready is dispatched before the wait returns.
int waitWithGlib(pollfd* fds, std::size_t count, foundation::Date deadline, const std::function<void()>& wake) {
  GMainContext* context = g_main_context_default();
  auto& clock = foundation::currentClock();
  if (!g_main_context_acquire(context)) return clock.pollUntil(fds, count, deadline, wake);
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  thread_local std::vector<GPollFD> glibFds(16);
  gint timeout = -1;
  gint n;
  while ((n = g_main_context_query(context, priority, &timeout, glibFds.data(), static_cast<gint>(glibFds.size()))) >
         static_cast<gint>(glibFds.size()))
    glibFds.resize(static_cast<std::size_t>(n));
  std::vector<pollfd> all(fds, fds + count);
  for (gint i = 0; i < n; ++i) all.push_back(pollfd{glibFds[i].fd, static_cast<short>(glibFds[i].events), 0});
  foundation::Date until = deadline;
  if (timeout >= 0) until = std::min(until, clock.now().addingTimeInterval(timeout / 1000.0));
  int found = clock.pollUntil(all.data(), all.size(), until, wake);
  for (gint i = 0; i < n; ++i) glibFds[i].revents = static_cast<gushort>(found > 0 ? all[count + i].revents : 0);
  if (g_main_context_check(context, priority, glibFds.data(), n)) g_main_context_dispatch(context);
  g_main_context_release(context);
  int ours = 0;
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].revents = found > 0 ? all[i].revents : 0;
    if (fds[i].revents) ++ours;
  }
  return found < 0 ? found : ours;
}

// GTK's file chooser keeps its settings through GSettings and aborts the
// program when their schema cannot be found, as when XDG_DATA_DIRS names
// only private folders. Before GTK starts, the standard folder of the
// installed schemas is added to the folders searched, when it holds the
// chooser's and none of the searched ones does.
constexpr const char* kFileChooserSchema = "org.gtk.gtk4.Settings.FileChooser";

bool folderHoldsSchema(const std::string& folder, const char* schema) {
  GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(folder.c_str(), nullptr, FALSE, nullptr);
  if (!source) return false;
  GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, FALSE);
  if (found) g_settings_schema_unref(found);
  g_settings_schema_source_unref(source);
  return found != nullptr;
}

void findFileChooserSchema() {
  std::vector<std::string> searched;
  if (const char* dirs = g_getenv("GSETTINGS_SCHEMA_DIR")) {
    char** parts = g_strsplit(dirs, G_SEARCHPATH_SEPARATOR_S, -1);
    for (char** part = parts; *part; ++part)
      if (**part) searched.push_back(*part);
    g_strfreev(parts);
  }
  searched.push_back(std::string(g_get_user_data_dir()) + "/glib-2.0/schemas");
  for (const char* const* d = g_get_system_data_dirs(); d && *d; ++d)
    searched.push_back(std::string(*d) + "/glib-2.0/schemas");
  for (const auto& folder : searched)
    if (folderHoldsSchema(folder, kFileChooserSchema)) return;
  for (const char* standard : {"/usr/share/glib-2.0/schemas", "/usr/local/share/glib-2.0/schemas"})
    if (folderHoldsSchema(standard, kFileChooserSchema)) {
      const char* given = g_getenv("GSETTINGS_SCHEMA_DIR");
      const std::string dirs = given && *given ? std::string(given) + G_SEARCHPATH_SEPARATOR_S + standard : standard;
      g_setenv("GSETTINGS_SCHEMA_DIR", dirs.c_str(), TRUE);
      return;
    }
}

// GTK asks the session bus for the accessibility bus and warns on every
// start when none answers (a minimal desktop, a test's private bus). The
// same question is asked first, with a bound; without an answer GTK starts
// with accessibility off, quietly. A bus given in the environment, or a
// choice already made there, is left to GTK.
void quietAccessibilityWhenAbsent() {
  if (g_getenv("GTK_A11Y") || g_getenv("NO_AT_BRIDGE") || g_getenv("AT_SPI_BUS_ADDRESS")) return;
  bool answered = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
                                                  nullptr);
    if (reply) {
      answered = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (!answered) g_setenv("GTK_A11Y", "none", TRUE);
}

}  // namespace

bool gtkFileChooserCanShow() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, kFileChooserSchema, TRUE) : nullptr;
  if (found) g_settings_schema_unref(found);
  return found != nullptr;
}

bool startGtkBackendIfWanted(foundation::Error* error) {
  if (gBackend) return true;
  auto setting = foundation::UserDefaults::standard().stringForKey(kWindowBackendSettingKey);
  if (setting && *setting == "headless") return false;
  const bool asked = setting && *setting == "gtk";
  if (!asked && std::getenv("QX_TEST")) return false;  // tests stay headless unless they ask
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    if (asked) foundation::setError(error, appkitError(kDrawingError, "No display can be reached for the windows."));
    return false;
  }
  findFileChooserSchema();
  quietAccessibilityWhenAbsent();
  if (!gtk_init_check()) {
    foundation::setError(error, appkitError(kDrawingError, "The display could not be opened for the windows."));
    return false;
  }
  // Without a compositing manager the see-through edges of GTK's menus (their
  // rounded corners and shadow) show black: menus are drawn square and flat.
  if (GdkDisplay* display = gdk_display_get_default(); display && !gdk_display_is_composited(display)) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "popover.menu { margin: 0; padding: 0; }"
                                    "popover.menu > contents { border-radius: 0; box-shadow: none; margin: 0; }"
                                    "popover.menu > arrow { box-shadow: none; }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  auto backend = std::make_shared<GtkBackend>();
  gBackend = backend.get();
  setWindowBackend(backend);
  foundation::RunLoop::setMainThreadWaitHook(&waitWithGlib);
  return true;
}

}  // namespace appkit
