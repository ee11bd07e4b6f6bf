/*
 * Defines the program-wide navigation lock; it starts true, so every tab can be chosen.
 */
#include "model/navigationstate.h"

std::atomic<bool> navigationEnabled{true};
