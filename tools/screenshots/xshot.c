/* The few X operations the screenshot script needs, with no desktop tools installed:
 *   xshot window              prints "x y width height" of the largest top-level window
 *   xshot click X Y [BUTTON]  moves the pointer to (X, Y) on the screen and clicks
 *   xshot key KEYSYM          presses and releases one key (an X keysym name: Escape, Return)
 *   xshot png FILE [X Y W H]  writes the screen, or a part of it, as a PNG
 * It speaks to the display in $DISPLAY through Xlib and the XTest extension. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int largestWindow (Display* display)
{
    Window root = DefaultRootWindow (display), parent, *children = NULL;
    unsigned int count = 0;
    long best = -1;
    XWindowAttributes bestAttributes;
    if (! XQueryTree (display, root, &root, &parent, &children, &count))
        return 1;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable
            && (long) attributes.width * attributes.height > best)
        {
            best = (long) attributes.width * attributes.height;
            bestAttributes = attributes;
        }
    }
    XFree (children);
    if (best < 0)
        return 1;
    printf ("%d %d %d %d\n", bestAttributes.x, bestAttributes.y, bestAttributes.width, bestAttributes.height);
    return 0;
}

static int click (Display* display, int x, int y, unsigned int button)
{
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XSync (display, False);
    usleep (100000);
    XTestFakeButtonEvent (display, button, True, CurrentTime);
    XSync (display, False);
    usleep (50000);
    XTestFakeButtonEvent (display, button, False, CurrentTime);
    XSync (display, False);
    return 0;
}

static int key (Display* display, const char* name)
{
    const KeySym symbol = XStringToKeysym (name);
    if (symbol == NoSymbol)
        return 2;
    const KeyCode code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
    return 0;
}

static int png (Display* display, const char* path, int x, int y, int width, int height)
{
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == NULL)
        return 1;
    FILE* out = fopen (path, "wb");
    png_structp writer = png_create_write_struct (PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct (writer);
    if (out == NULL || writer == NULL || info == NULL || setjmp (png_jmpbuf (writer)))
        return 1;
    png_init_io (writer, out);
    png_set_IHDR (writer, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (writer, info);
    png_bytep row = malloc ((size_t) width * 3);
    for (int r = 0; r < height; ++r)
    {
        for (int c = 0; c < width; ++c)
        {
            const unsigned long pixel = XGetPixel (image, c, r);
            row[3 * c] = (png_byte) ((pixel & image->red_mask) >> 16);
            row[3 * c + 1] = (png_byte) ((pixel & image->green_mask) >> 8);
            row[3 * c + 2] = (png_byte) (pixel & image->blue_mask);
        }
        png_write_row (writer, row);
    }
    png_write_end (writer, NULL);
    png_destroy_write_struct (&writer, &info);
    free (row);
    fclose (out);
    XDestroyImage (image);
    return 0;
}

int main (int argc, char** argv)
{
    Display* display = XOpenDisplay (NULL);
    if (display == NULL || argc < 2)
        return 2;
    const int screenWidth = DisplayWidth (display, DefaultScreen (display));
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));
    int result = 2;
    if (strcmp (argv[1], "window") == 0)
        result = largestWindow (display);
    else if (strcmp (argv[1], "click") == 0 && argc >= 4)
        result = click (display, atoi (argv[2]), atoi (argv[3]), argc >= 5 ? (unsigned) atoi (argv[4]) : 1u);
    else if (strcmp (argv[1], "key") == 0 && argc >= 3)
        result = key (display, argv[2]);
    else if (strcmp (argv[1], "png") == 0 && argc == 3)
        result = png (display, argv[2], 0, 0, screenWidth, screenHeight);
    else if (strcmp (argv[1], "png") == 0 && argc == 7)
        result = png (display, argv[2], atoi (argv[3]), atoi (argv[4]), atoi (argv[5]), atoi (argv[6]));
    XCloseDisplay (display);
    return result;
}
