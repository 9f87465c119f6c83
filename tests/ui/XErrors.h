#pragma once

// A plug-in's windows live in the host's X connection; a host, like JUCE's own standalone apps,
// installs an X error handler that reports and carries on. The on-screen tests are that host:
// without it, the first harmless error a bare X server sends (it has no window manager, so
// window-manager properties are missing) ends the whole test program.
void tolerateXErrors();

// True when an X display can be opened.
bool haveDisplay();
