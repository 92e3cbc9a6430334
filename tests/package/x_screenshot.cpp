// Saves what an X display shows (its root window) as a PNG, for checks of programs started as a
// user would start them: `x_screenshot OUT.png`. Prints the size and how many colours were seen
// on a coarse grid, so that a caller can tell an empty screen from a drawn one.
#include <gtk/gtk.h>

#include <cstdio>
#include <set>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_screenshot OUT.png\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "x_screenshot: cannot open the display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    GError* error = nullptr;
    if (!shot || !gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "x_screenshot: %s\n", error ? error->message : "cannot read the screen");
        return 1;
    }
    std::set<unsigned> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    for (int y = 0; y < height; y += 4) {
        for (int x = 0; x < width; x += 4) {
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }
    }
    std::printf("%dx%d colours=%zu\n", width, height, colours.size());
    g_object_unref(shot);
    return 0;
}
