// The console's one machine, built while the process starts and destroyed at exit.
#include "machine/machine.h"

machine main_machine;
