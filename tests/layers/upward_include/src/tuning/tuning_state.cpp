// A tuning file that reaches up into the engine: the layer check refuses it.
#include "engine/engine.h"
