#include "base/kept_for_stuck_threads.h"

#include <mutex>
#include <vector>

namespace talm {

void keep_for_stuck_threads(const void* object) {
  static std::mutex mutex;
  // Never destroyed: static destructors run while the stuck threads still do.
  static auto* kept = new std::vector<const void*>;
  const std::lock_guard lock(mutex);
  kept->push_back(object);
}

}  // namespace talm
