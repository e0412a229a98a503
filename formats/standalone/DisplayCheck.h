#pragma once

// Whether JUCE reached an X server (the one DISPLAY names, else ":0.0", which the program never
// lets it try): its windows need one.
// Kept apart so that only this file sees the X headers.
bool standaloneDisplayOpened();
