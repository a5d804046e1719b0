// PNG files live in the front end now (the program's screenshots use them too).
#pragma once

#include "frontend/png_file.h"
