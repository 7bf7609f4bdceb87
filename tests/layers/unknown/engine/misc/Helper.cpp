// A folder of the engine that no layer rule names: the check refuses it
// rather than letting it include anything.
#include "engine/core/Variant.h"
