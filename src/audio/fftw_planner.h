// FFTW's planner is not thread-safe: every plan is made and destroyed under
// this one lock. Executing a plan needs no lock.
#pragma once

#include <mutex>

namespace talm {

std::mutex& fftw_planner_lock();

}  // namespace talm
