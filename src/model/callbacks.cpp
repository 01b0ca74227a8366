/*
 * Default text lookup for build callbacks, forwarding the id to the global LoadText.
 */
#include "model/callbacks.h"

#include "common/texts.h"

std::string IDIRBuildCallback::LoadText(int id) { return ::LoadText(id); }
