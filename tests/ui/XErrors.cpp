/*
 * Installs an X error handler that lets the program keep running after any error, and probes
 * whether an X display can be opened.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
int carryOn (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateXErrors()
{
    XSetErrorHandler (carryOn);
}

bool haveDisplay()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}
