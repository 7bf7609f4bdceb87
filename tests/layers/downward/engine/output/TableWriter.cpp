// The output layer using the reading layer below it: allowed.
#include "engine/output/TableWriter.h"
#include "engine/jet/PageReader.h"
#include "engine/core/Variant.h"
