#include "window/gtk/error_box_gtk.h"

#include <memory>

namespace daylimit {

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

GText ValidUtf8(const std::string& text) {
  return GText(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace

void GtkErrorBox::Show(const std::string& text, const std::string& caption) {
  if (loop_.Ending()) return;
  const GText message = ValidUtf8(text);
  const GText title = ValidUtf8(caption);
  GtkWidget* box = gtk_message_dialog_new(owner_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                          "%s", message.get());
  gtk_window_set_title(GTK_WINDOW(box), title.get());
  // Like a message box whose owner is hidden: in the middle of the screen,
  // whether or not Form1 is shown yet.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // NOTE: GTK 3 message dialogs show no icon of their own any more; the
  // deprecated image property is the only way to give the box its stop sign.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box),
                               gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG));
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show_all(box);

  loop_.SetOpenBox(GTK_DIALOG(box));
  gtk_dialog_run(GTK_DIALOG(box));
  loop_.SetOpenBox(nullptr);
  gtk_widget_destroy(box);
}

}  // namespace daylimit
