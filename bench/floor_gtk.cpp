// The floor daylimit's footprint is measured against: the least a GTK 3
// program can do to show what daylimit shows. One undecorated window of
// 384x34 with a stock GtkLabel whose text, in the same red bold 16-pixel
// face as daylimit's, is set every second from a g_timeout_add(1000) to a
// status line of the same length ("今天电脑已经运行时间：0小时0分N秒").
//
// A GtkLabel rather than daylimit's own drawing area with a Pango layout:
// it is what the plain GTK way of showing one line of text costs. It stands
// 50 pixels below daylimit's place, so that both windows are fully drawn
// when the two run side by side on one display.
//
// Plain GTK and GLib calls only, no C++ library: the bench build links it
// --as-needed, so it loads nothing a C program would not. (libstdc++ still
// comes in on an X display, with the Mesa GL driver GDK loads unless GDK_GL
// is "disable".)
//
// Usage: floor_gtk [TOP]   (the window's top edge; 131 + 50 by default, so
// that copies run side by side can be placed apart)
#include <gtk/gtk.h>

namespace {

constexpr int kLeft = 416;
constexpr int kTop = 131 + 50;
constexpr int kWidth = 384;
constexpr int kHeight = 34;
constexpr int kLabelMargin = 4;
constexpr int kTextHeight = 16;  // pixels, as daylimit's label at 96 pixels per inch

struct Floor {
  GtkLabel* label;
  guint seconds;
};

void ShowSeconds(Floor* floor) {
  const guint s = floor->seconds;
  gchar* text = g_strdup_printf("今天电脑已经运行时间：%u小时%u分%u秒", s / 3600, s / 60 % 60, s % 60);
  gtk_label_set_text(floor->label, text);
  g_free(text);
}

gboolean OnSecond(gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  ++floor->seconds;
  ShowSeconds(floor);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11,*");
  g_setenv("GDK_SCALE", "1", TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("floor_gtk: cannot open the display\n");
    return 1;
  }

  const gint top = argc > 1 ? static_cast<gint>(g_ascii_strtoll(argv[1], nullptr, 10)) : kTop;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor_gtk");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), kLeft, top);
  gtk_widget_set_size_request(window, kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* label = gtk_label_new(nullptr);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_family_new("MS Sans Serif,WenQuanYi Micro Hei,sans-serif"));
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_attr_list_insert(attributes, pango_attr_size_new_absolute(kTextHeight * PANGO_SCALE));
  pango_attr_list_insert(attributes, pango_attr_foreground_new(0xFFFF, 0, 0));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0F);
  gtk_widget_set_margin_start(label, kLabelMargin);
  gtk_widget_set_margin_top(label, kLabelMargin);
  gtk_container_add(GTK_CONTAINER(window), label);

  Floor floor{GTK_LABEL(label), 0};
  ShowSeconds(&floor);
  g_timeout_add(1000, OnSecond, &floor);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
