#include "crashrpt/crashrpt.h"

namespace crashrpt {

// Nothing is installed yet: a crash ends the program the system's way.
void install_handlers() {}

}  // namespace crashrpt
