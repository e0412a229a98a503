#pragma once

#include <functional>

struct _XDisplay;

// The display connections the plug-in opens itself (JUCE's for its windows, the screen watch's)
// must not end the host when their X server goes away. Xlib ends the whole process on a broken
// connection ("X connection to :N broken", status 1) once its I/O error handler returns; libX11
// 1.7 and later let the connection's owner take that last step instead (an exit handler per
// connection), after which every call on the connection comes back at once, empty. A guarded
// connection is told lost instead, on the message thread, outside Xlib, and is closed by its owner
// as usual. Xlib's I/O error handler, called before that last step, is one for the process (its
// default prints and ends it, and JUCE's windowing sets none inside a plug-in): while a guarded
// connection is open, the guard's stands in front of the host's, returns for a guarded connection
// and hands any other on to the host's.
namespace xguard
{
// Guards a connection: when it breaks, `onLost` runs once, later, on the message thread. False
// where libX11 offers no exit handler (before 1.7): a broken connection then ends the process as
// before.
bool watch(_XDisplay* display, std::function<void()> onLost);

// Whether the connection broke (its server went away).
bool isLost(_XDisplay* display);

// Runs the action of a connection found broken now, rather than later (and then not again).
void tellNowIfLost(_XDisplay* display);

// Forgets the connection after its owner closed it (the guard stays until then: closing a broken
// connection is one more call on it).
void forget(_XDisplay* display);
}
