#include "engine/jet/PageReader.h"
#include <vector>
