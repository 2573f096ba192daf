#include "app/TrovikApplication.h"

// The framework's entry: main creates one TrovikApplication, calls initialise, runs the message loop until it is
// stopped, then calls shutdown and destroys the object.
START_JUCE_APPLICATION (trovik::TrovikApplication)
