// What a thread that did not stop in time still uses. Shutdown leaves such a
// thread running and hands its objects here: they stay reachable (so the leak
// checker does not count them) and are never destroyed, because the thread
// may still touch them until the process ends.
#pragma once

namespace talm {

// [any] Keeps `object` alive and reachable for the rest of the process.
void keep_for_stuck_threads(const void* object);

}  // namespace talm
