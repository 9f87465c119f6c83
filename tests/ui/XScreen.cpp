/*
 * Finds another program's top-level window on the default X display by its title and copies its
 * pixels into a JUCE image. shootWindow opens one connection, polls findTopLevel every 100 ms
 * until it finds the window or the deadline passes, and then calls picture. It closes the
 * connection on every path once it has opened it. The helpers borrow the connection and free every
 * buffer that Xlib gives them.
 */
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace
{

std::optional<Window> findTopLevel (Display* display, const juce::String& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns 0 on failure. Only direct children of the root window are searched.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        // JUCE names its windows in UTF-8, which XFetchName does not return.
        XTextProperty name {};
        XWindowAttributes attributes {};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), static_cast<int> (name.nitems));
            // The window must be viewable and wider than 100 px, so unmapped or tiny windows with
            // the same title are skipped.
            if (text == title && XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable && attributes.width > 100)
                found = children[i];
            // The name buffer is freed on every pass where one was returned, whether or not it
            // matched.
            XFree (name.value);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

juce::Image picture (Display* display, Window window, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    XImage* shot = XGetImage (display, window, 0, 0, static_cast<unsigned int> (width), static_cast<unsigned int> (height),
                              AllPlanes, ZPixmap);
    // When XGetImage fails, the result is a null image, and shootWindow still returns a WindowShot
    // holding it.
    if (shot == nullptr)
        return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            // Masking and then shifting by 16, 8 and 0 expects eight bits per channel at those
            // positions.
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel & shot->red_mask) >> 16),
                                                  static_cast<juce::uint8> ((pixel & shot->green_mask) >> 8),
                                                  static_cast<juce::uint8> (pixel & shot->blue_mask)));
        }
    XDestroyImage (shot);
    return image;
}

} // namespace

std::optional<WindowShot> shootWindow (const juce::String& title, int timeoutMs)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;
    std::optional<WindowShot> shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // A timeout of zero or less makes no attempt at all and returns nullopt.
    while (! shot && std::chrono::steady_clock::now() < end)
    {
        if (const auto window = findTopLevel (display, title))
        {
            // Give the program time to paint its first frame.
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
            XWindowAttributes attributes {};
            // The attributes are read again after the wait, because the window may have changed
            // size while it painted. Their x and y are relative to the root window, which is the
            // screen.
            XGetWindowAttributes (display, *window, &attributes);
            shot = WindowShot { { attributes.x, attributes.y, attributes.width, attributes.height },
                                picture (display, *window, attributes.width, attributes.height) };
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }
    XCloseDisplay (display);
    return shot;
}
