#include "window/gtk/form_host_gtk.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "window/form1_design.h"
#include "window/gtk/fonts_gtk.h"
#include "window/gtk/timer_gtk.h"

namespace daylimit {

namespace {

GdkRGBA RgbaOf(std::uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

// The theme's face colour of windows and dialogs, which is what the button
// face colour is on Windows; the Windows grey where the theme names none.
GdkRGBA FaceColour(GtkWidget* window) {
  GdkRGBA colour{};
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &colour)) {
    colour.alpha = 1.0;
    return colour;
  }
  return RgbaOf(design::kButtonFaceRgb);
}

// The caption as Pango markup with "&" as the mnemonic prefix, as a Windows
// label shows it: "&x" underlines x, "&&" is one "&".
std::string MnemonicMarkup(const std::string& caption) {
  gchar* valid = g_utf8_make_valid(caption.data(), static_cast<gssize>(caption.size()));
  gchar* escaped = g_markup_escape_text(valid, -1);
  std::string markup = escaped;
  g_free(escaped);
  g_free(valid);
  return markup;
}

}  // namespace

// Label1: opaque, fills its rectangle with the form's colour, then draws its
// text in red from the top left, unwrapped and clipped to the rectangle.
class GtkFormHost::PaintedLabel final : public Label {
 public:
  explicit PaintedLabel(GtkFormHost& host)
      : host_(host),
        font_(MakeFont(design::kLabelFontName, std::abs(host.geometry_.label_font_height),
                       design::kLabelFontWeight)) {
    host_.label_ = this;
  }
  ~PaintedLabel() override {
    if (host_.label_ == this) host_.label_ = nullptr;
  }

  void SetCaption(const std::string& text) override {
    if (text == caption_) return;
    caption_ = text;
    markup_ = MnemonicMarkup(text);
    const FormGeometry& g = host_.geometry_;
    gtk_widget_queue_draw_area(host_.area_, g.label_left, g.label_top, g.label_width, g.label_height);
  }

  void Paint(cairo_t* cr) const {
    const FormGeometry& g = host_.geometry_;
    cairo_save(cr);
    cairo_rectangle(cr, g.label_left, g.label_top, g.label_width, g.label_height);
    cairo_clip(cr);
    gdk_cairo_set_source_rgba(cr, &host_.face_);
    cairo_paint(cr);
    if (!markup_.empty()) {
      PangoLayout* layout = gtk_widget_create_pango_layout(host_.area_, nullptr);
      pango_layout_set_font_description(layout, font_.get());
      pango_layout_set_markup_with_accel(layout, markup_.c_str(), -1, '&', nullptr);
      const GdkRGBA red = RgbaOf(design::kLabelColorRgb);
      gdk_cairo_set_source_rgba(cr, &red);
      cairo_move_to(cr, g.label_left, g.label_top);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
    }
    cairo_restore(cr);
  }

 private:
  GtkFormHost& host_;
  FontDescription font_;
  std::string caption_;
  std::string markup_;
};

GtkFormHost::GtkFormHost(const FormGeometry& geometry, ErrorReporter& reporter, MainLoop& loop)
    : geometry_(geometry), reporter_(reporter), loop_(loop) {
  // Our own references keep both objects valid until the destructor, even
  // when something outside destroys the window first.
  window_ = GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  area_ = GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()));

  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, design::kFormCaption);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  // The designed place is the window's outer top left; asked for before the
  // window is mapped it is where the window appears, with or without a
  // window manager.
  gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(window, geometry_.left, geometry_.top);

  gtk_widget_set_size_request(area_, geometry_.client_width, geometry_.client_height);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(window_), area_);
  face_ = FaceColour(window_);

  g_signal_connect(area_, "draw", G_CALLBACK(&GtkFormHost::OnDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(&GtkFormHost::OnButtonPress), this);
  // A close from the window manager destroys the window (the default answer
  // to delete-event); that, or a destroy from outside, ends the program.
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkFormHost::OnDestroy), this);
}

GtkFormHost::~GtkFormHost() {
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(area_);
  g_object_unref(window_);
}

std::unique_ptr<Label> GtkFormHost::CreateLabel() { return std::make_unique<PaintedLabel>(*this); }

std::unique_ptr<Timer> GtkFormHost::CreateTimer(unsigned interval_ms, std::function<void()> on_timer) {
  return std::make_unique<GlibTimer>(interval_ms, std::move(on_timer), reporter_);
}

void GtkFormHost::HideApplicationFromTaskbar() {
  // Set before the window is mapped, the hints are part of its first state,
  // so no taskbar or pager ever lists it.
  gtk_window_set_skip_taskbar_hint(window(), TRUE);
  gtk_window_set_skip_pager_hint(window(), TRUE);
}

void GtkFormHost::Show() {
  gtk_widget_show(area_);
  gtk_window_present(window());
}

gboolean GtkFormHost::OnDraw(GtkWidget* /*area*/, cairo_t* cr, gpointer self) {
  const auto* host = static_cast<GtkFormHost*>(self);
  gdk_cairo_set_source_rgba(cr, &host->face_);
  cairo_paint(cr);
  if (host->label_) host->label_->Paint(cr);
  return TRUE;
}

gboolean GtkFormHost::OnButtonPress(GtkWidget* /*area*/, GdkEventButton* event, gpointer self) {
  // The whole window is a handle: the first button moves it as a title bar
  // would, through the window manager (GDK moves it itself without one).
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto* host = static_cast<GtkFormHost*>(self);
  gtk_window_begin_move_drag(host->window(), static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                             static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void GtkFormHost::OnDestroy(GtkWidget* /*window*/, gpointer self) { static_cast<GtkFormHost*>(self)->loop_.End(); }

}  // namespace daylimit
