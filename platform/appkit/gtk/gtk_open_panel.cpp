// Open panels on screen: GTK's file chooser, installed as the open-panel
// presenter when this library is loaded. The chooser is modal and kept above
// the parent window, found among GTK's windows by its title; where GTK could
// not make it, an alert says why.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "appkit/alert.h"
#include "appkit/gtk_backend.h"
#include "appkit/open_panel.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"

namespace {

struct PendingChooser {
  std::shared_ptr<appkit::OpenPanel> panel;
  std::function<void(appkit::ModalResponse)> done;
  GtkWindow* parent = nullptr;  // held
};

GtkWindow* gtkWindowTitled(const std::string& title) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps it
    const char* t = gtk_window_get_title(window);
    if (t && title == t) return window;
  }
  return nullptr;
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingChooser*>(data);
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
      auto* file = G_FILE(g_list_model_get_item(files, i));
      if (char* path = g_file_get_path(file)) {
        paths->push_back(path);
        g_free(path);
      }
      g_object_unref(file);
    }
    g_object_unref(files);
  }
  appkit::ModalResponse answer = pending->panel->takeAnswer(paths);
  auto done = std::move(pending->done);
  // The window it was asked for has the keyboard again, with or without a
  // window manager to give it back.
  if (pending->parent) {
    gtk_window_present(pending->parent);
    g_object_unref(pending->parent);
  }
  delete pending;
  g_object_unref(dialog);
  if (done) done(answer);
}

// Without the chooser's settings schema GTK would abort: the user is told
// why no chooser comes, and the panel answers Cancel.
void explainMissingChooser(const std::shared_ptr<appkit::OpenPanel>& panel,
                           std::function<void(appkit::ModalResponse)> done) {
  foundation::RunLoop::main()->perform(
      [panel, done = std::move(done)] {
        auto alert = appkit::Alert::create();
        alert->setMessageText("The file chooser cannot be shown.");
        alert->setInformativeText(
            "The settings schemas of GTK are not installed in the folders this program searches "
            "(XDG_DATA_DIRS, GSETTINGS_SCHEMA_DIR).");
        alert->addButtonWithTitle("OK");
        alert->runModal();
        const appkit::ModalResponse answer = panel->takeAnswer(std::nullopt);
        if (done) done(answer);
      },
      {foundation::kDefaultRunLoopMode, foundation::kModalPanelRunLoopMode});
}

void present(const std::shared_ptr<appkit::OpenPanel>& panel, const std::shared_ptr<appkit::Window>& parent,
             std::function<void(appkit::ModalResponse)> done) {
  if (!appkit::gtkFileChooserCanShow()) return explainMissingChooser(panel, std::move(done));
  bool folders = panel->canChooseDirectories() && !panel->canChooseFiles();
  // A sheet is drawn inside its window: the chooser belongs to that window.
  std::shared_ptr<appkit::Window> host = parent && parent->sheetParent() ? parent->sheetParent() : parent;
  GtkWindow* gtkParent = host ? gtkWindowTitled(host->title()) : nullptr;
  const char* accept = panel->prompt().empty() ? nullptr : panel->prompt().c_str();
  const std::string title = !panel->message().empty() ? panel->message() : folders ? "Choose a Folder" : "Open";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), gtkParent,
      folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, accept, nullptr);
  GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fileChooser, panel->allowsMultipleSelection());
  gtk_file_chooser_set_create_folders(fileChooser, panel->canCreateDirectories());
  if (panel->directoryURL()) {
    GFile* start = g_file_new_for_path(panel->directoryURL()->path().c_str());
    gtk_file_chooser_set_current_folder(fileChooser, start, nullptr);
    g_object_unref(start);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new PendingChooser{panel, std::move(done), gtkParent ? GTK_WINDOW(g_object_ref(gtkParent)) : nullptr};
  g_signal_connect(chooser, "response", G_CALLBACK(onResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

[[maybe_unused]] const bool installed = [] {
  appkit::setOpenPanelPresenter(present);
  return true;
}();

}  // namespace
