// The engine may include the tuning model.
#pragma once
#include "tuning/tuning_state.h"
