/* A file drag source for tests under Xvfb, as a file manager offers one: a small window at X, Y whose whole area
 * starts a drag of the given files (text/uri-list) when the mouse is pressed on it and moved.
 *
 * Usage: drag_files X Y PATH...   prints "ready X Y WIDTH HEIGHT" (the window's place on the screen) once it is
 *                                 shown, then runs until it is killed. Exit status 2 on a usage or display error. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gchar** uris;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                             gpointer unused) {
  (void)widget, (void)context, (void)info, (void)time, (void)unused;
  gtk_selection_data_set_uris(data, uris);
}

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer unused) {
  (void)event, (void)unused;
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  const int scale = gtk_widget_get_scale_factor(window);
  printf("ready %d %d %d %d\n", x * scale, y * scale, gtk_widget_get_allocated_width(window) * scale,
         gtk_widget_get_allocated_height(window) * scale);
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 4) {
    fprintf(stderr, "usage: drag_files X Y PATH... (with a display)\n");
    return 2;
  }
  const int count = argc - 3;
  uris = g_new0(gchar*, count + 1);
  for (int i = 0; i < count; ++i) {
    uris[i] = g_filename_to_uri(argv[3 + i], NULL, NULL);
    if (uris[i] == NULL) {
      fprintf(stderr, "drag_files: %s is not an absolute path\n", argv[3 + i]);
      return 2;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
