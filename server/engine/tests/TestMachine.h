#pragma once
// An engine over a fresh temporary store, with one job on a buffer device: the shared
// in-process engine of the test library, under the name the engine's tests know it by.
#include "testing/EngineInProcess.h"

namespace zelvar::engine {

using TestMachine = orvane::testing::TEngineInProcess;

}  // namespace zelvar::engine
