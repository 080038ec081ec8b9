// Follows devices that are unplugged and plugged in again. Every poll lists
// the devices; an open port whose device is missing from two lists in a row
// is dropped as lost (some systems never tell an open input its device went),
// and a lost port whose name is listed again after it was seen missing is
// queued for the MIDI worker to reopen. A port lost while its device stays
// listed (its connection was cut by hand) is left closed.
//
//   PortHotPlug hot_plug(engine);
//   hot_plug.start();   // polls every HOT_PLUG_POLL until stop()
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "prefs/port_prefs.h"

namespace talm {

class Engine;

inline constexpr std::chrono::milliseconds HOT_PLUG_POLL{500};

class PortHotPlug {
 public:
  // [window] Nothing runs until start().
  explicit PortHotPlug(Engine& engine);
  ~PortHotPlug();
  PortHotPlug(const PortHotPlug&) = delete;
  PortHotPlug& operator=(const PortHotPlug&) = delete;

  // [window] Runs poll() on a thread of its own every HOT_PLUG_POLL, and at
  // once after a port was lost.
  void start();
  // [window] Ends the thread; a poll under way finishes first. Later calls do nothing.
  void stop();

  // [any, one caller at a time] One look at the devices. Answers the ports
  // queued for a reopen.
  PortPrefs poll();

 private:
  void run();

  Engine& engine_;
  // By name: "<" for inputs, ">" for outputs, then the port name.
  std::set<std::string> missing_once_;  // open, unlisted at the last poll
  std::set<std::string> seen_gone_;     // lost, and unlisted since

  std::mutex mutex_;  // start and stop
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace talm
