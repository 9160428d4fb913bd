// The screens' OpenGL, sprite, movie and display-timing side as the script engine reaches it: the OpenGL
// views of the script screens, the OGL_ statements, SPRITEN, SPRITES and SPRITE, PLAY and STOP MOVIE,
// SCRNFREQ and WAIT VBL. The screen model calls the first four functions when a script opens, flushes or
// closes an OpenGL screen.
#pragma once

#include <cstdint>

class QObject;
class TCL_EXECUTE;
class OpenGLView;

// A new OpenGL view of w by h in a screen window (a widget, or the object standing for one without a
// windowing system); it becomes the interpreter's oglview.
OpenGLView *make_opengl_view(TCL_EXECUTE &ex, QObject *window, double w, double h);
// The window that shows the interpreter's OpenGL view, or none.
QObject *opengl_view_window(const TCL_EXECUTE &ex);
// Releases the interpreter's OpenGL view (its drawing widget goes with it); oglview becomes none.
void close_opengl_view(TCL_EXECUTE &ex);
// FLUSHSCRN on the OpenGL view, when there is one.
void flush_opengl_view(TCL_EXECUTE &ex, int16_t mode);

// Registers the statements, values and run-end work above; called by the screens' own registration.
void register_screens_gl_extension();
