// Pango layouts of attributed strings.
#include "appkit/detail/pango_support.h"

#include <algorithm>
#include <cmath>

#include "appkit/attributed_string.h"

namespace appkit::detail {

// Lays out attributed strings with Pango, then measures or draws them. makeLayout configures the
// context and fills the layout; measuringLayout does the same on a private one-pixel surface, so
// measuring and drawing share their settings. Lengths go to Pango multiplied by PANGO_SCALE and
// are divided by it on the way back.
Font defaultFont() { return Font(Font::systemFontFamily(), 12); }

namespace {

// The caller frees the result. An absolute size is in Pango units and is not scaled by the
// resolution: 12 points become 12 * 1024 = 12288, and sizes below 1 are raised to 1.
PangoFontDescription* description(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.familyName().c_str());
  pango_font_description_set_absolute_size(d, std::max(1.0, font.pointSize()) * PANGO_SCALE);
  pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

// Clamping keeps values outside 0 to 1 from wrapping in 16 bits; 0.5 gives 32768.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void configure(PangoContext* context) {
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

void fill(PangoLayout* layout, const AttributedString& string, double width, bool wraps) {
  pango_layout_set_text(layout, string.string().data(), static_cast<int>(string.string().size()));
  // The attributes at the start stand for the whole layout: their font is its base font, and their
  // alignment is used for all its paragraphs, whatever later runs say.
  const TextAttributes first = string.attributesAtIndex(0);
  PangoFontDescription* base = description(first.font.value_or(defaultFont()));
  pango_layout_set_font_description(layout, base);
  pango_font_description_free(base);
  PangoAttrList* list = pango_attr_list_new();
  for (const auto& run : string.runs()) {
    // Pango counts attribute ranges in bytes of the UTF-8 text with the end excluded, so a run at
    // 3 of length 4 covers bytes 3 to 6.
    const guint start = static_cast<guint>(run.start), end = static_cast<guint>(run.start + run.length);
    auto add = [&](PangoAttribute* a) {
      a->start_index = start;
      a->end_index = end;
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(list, a);
    };
    PangoFontDescription* d = description(run.attributes.font.value_or(defaultFont()));
    add(pango_attr_font_desc_new(d));
    pango_font_description_free(d);
    const auto c = run.attributes.foregroundColor.value_or(Color::blackColor()).rgba();
    add(pango_attr_foreground_new(channel(c[0]), channel(c[1]), channel(c[2])));
    // Pango takes alpha 0 as unset and would draw the text opaque, so a fully clear colour is
    // given 1 of 65535 instead.
    add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c[3]))));
  }
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);
  // Without wrapping a line keeps its natural width; the caller aligns it.
  if (width > 0 && wraps) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    switch (first.alignment) {
      case TextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
      case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
      case TextAlignment::Justified:
        pango_layout_set_justify(layout, TRUE);
        break;
      default:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    }
  }
  // In this mode line breaks in the text do not start new paragraphs, so an unwrapped string stays
  // on one line.
  pango_layout_set_single_paragraph_mode(layout, !wraps);
}

cairo_t* measuringCairo() {
  // Each thread gets its own context, made on first use and destroyed when the thread ends. The
  // surface is declared first because the context is created from it.
  thread_local struct Holder {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cairo = cairo_create(surface);
    ~Holder() {
      cairo_destroy(cairo);
      cairo_surface_destroy(surface);
    }
  } holder;
  return holder.cairo;
}

}  // namespace

PangoLayoutPtr makeLayout(cairo_t* cairo, const AttributedString& string, double width, bool wraps) {
  PangoLayoutPtr layout(pango_cairo_create_layout(cairo));
  configure(pango_layout_get_context(layout.get()));
  // Tells the layout that its context was altered after creation, so it drops anything computed
  // with the former settings.
  pango_layout_context_changed(layout.get());
  fill(layout.get(), string, width, wraps);
  return layout;
}

PangoLayoutPtr measuringLayout(const AttributedString& string, double width, bool wraps) {
  return makeLayout(measuringCairo(), string, width, wraps);
}

foundation::Size layoutSize(PangoLayout* layout) {
  PangoRectangle logical;
  // The logical rectangle, unlike the ink one, includes line height and spaces, so blank text
  // still has a size.
  pango_layout_get_extents(layout, nullptr, &logical);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

void showLayout(cairo_t* cairo, PangoLayout* layout) {
  // Brings the layout in line with the context's present transformation before it is drawn at the
  // current point.
  pango_cairo_update_layout(cairo, layout);
  pango_cairo_show_layout(cairo, layout);
}

void fontMetrics(const Font& font, double& ascent, double& descent) {
  PangoContext* context = pango_cairo_create_context(measuringCairo());
  configure(context);
  PangoFontDescription* d = description(font);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, d, nullptr);
  ascent = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  descent = double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  pango_font_description_free(d);
  g_object_unref(context);
}

}  // namespace appkit::detail
