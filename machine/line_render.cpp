// Drawing the picture line by line as the beam passes.
#include "machine/machine.h"

void machine::line_started(int32_t) {}
