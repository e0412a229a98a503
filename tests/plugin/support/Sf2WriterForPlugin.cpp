// The engine tests' SoundFont 2 writer, compiled once more for the processor tests, which link
// the processor library in place of the engine test support.
#include "../../support/Sf2Writer.cpp"
