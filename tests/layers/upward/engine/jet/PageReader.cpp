// The reading layer reaching up into the output layer: the check refuses it.
#include "engine/jet/PageReader.h"
#include "engine/output/TableWriter.h"
