/*
 * Hands out one process-wide mutex, built on the first call.
 */
#include "audio/fftw_planner.h"

namespace talm {

std::mutex& fftw_planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace talm
