// Compiled on its own by a test that expects the compiler to reject it: a call
// that drops a Result must not build with -Werror=unused-result. If Result ever
// loses its must-check attribute, this file compiles and the test fails.
#include "tov/base/error.h"

tov::Result<void> Fallible();

void DropsTheResult() { Fallible(); }
