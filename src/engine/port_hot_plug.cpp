/*
 * Compares the listed device names with the open and the lost ports, and keeps two sets of names
 * between polls so that a single absence drops nothing. run() repeats poll() and sleeps on
 * port_loss_wake, which stop() also notifies to cut the sleep short. poll() drops vanished ports
 * first and reads the lost ones after that; reopening is left to the MIDI worker through
 * midi_cmd_q.
 */
#include "engine/port_hot_plug.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/log.h"
#include "engine/engine.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "HotPlug";

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string key_of(bool input, const std::string& name) {
  return (input ? "<" : ">") + name;
}

}  // namespace

PortHotPlug::PortHotPlug(Engine& engine) : engine_(engine) {}

PortHotPlug::~PortHotPlug() {
  stop();
}

void PortHotPlug::start() {
  std::lock_guard lock(mutex_);
  // stopping_ is never reset, so a start after stop() does nothing, nor does a second start.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

void PortHotPlug::stop() {
  std::lock_guard lock(mutex_);
  // The flag is set before the wake, so the woken loop sees it and ends. run() never takes mutex_,
  // so joining with it held cannot deadlock.
  stopping_ = true;
  engine_.port_loss_wake.notify();
  if (thread_.joinable()) thread_.join();
}

void PortHotPlug::run() {
  while (!stopping_) {
    try {
      poll();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Looking for MIDI devices failed", &e);
    }
    engine_.port_loss_wake.wait_for(HOT_PLUG_POLL);
  }
}

PortPrefs PortHotPlug::poll() {
  PortPrefs devices;
  try {
    devices = engine_.ports.refresh_device_cache();
  } catch (const std::exception& e) {
    // No list, no conclusion: a server that is away fails its own ports.
    log_debug(COMPONENT, std::string("MIDI devices not listed: ") + e.what());
    // Both sets stay as they were, so a failed listing counts neither as an absence nor as a
    // return.
    return {};
  }

  // Open ports missing from the list twice in a row have gone.
  PortPrefs unlisted;
  std::set<std::string> missing;
  for (const bool input : {true, false}) {
    const auto open =
        input ? engine_.ports.get_active_inputs() : engine_.ports.get_active_outputs();
    const auto& names = input ? devices.inputs : devices.outputs;
    for (const auto& name : open) {
      if (listed(names, name)) continue;
      const std::string key = key_of(input, name);
      missing.insert(key);
      // A name missing at polls 1 and 2 is dropped at 2; one listed in between starts over, as
      // missing_once_ is replaced whole below.
      if (missing_once_.contains(key)) (input ? unlisted.inputs : unlisted.outputs).push_back(name);
    }
  }
  missing_once_ = std::move(missing);
  if (!unlisted.inputs.empty() || !unlisted.outputs.empty()) {
    engine_.ports.drop_gone(unlisted);
    engine_.worker_wake.notify();  // it releases the keys of a dropped input
  }

  // Lost ports come back once they were seen missing.
  PortPrefs reopen;
  std::set<std::string> gone;
  const PortPrefs lost = engine_.ports.lost_ports();
  for (const bool input : {true, false}) {
    const auto& names = input ? devices.inputs : devices.outputs;
    for (const auto& name : input ? lost.inputs : lost.outputs) {
      const std::string key = key_of(input, name);
      // A name queued for reopening is not put in gone, so one return queues one command even if
      // the port is still lost at the next poll.
      if (!listed(names, name)) {
        gone.insert(key);
      } else if (seen_gone_.contains(key)) {
        (input ? reopen.inputs : reopen.outputs).push_back(name);
      }
    }
  }
  seen_gone_ = std::move(gone);

  for (const auto& name : reopen.inputs) engine_.midi_cmd_q.push(OpenInputCommand{name, true});
  for (const auto& name : reopen.outputs) engine_.midi_cmd_q.push(OpenOutputCommand{name, true});
  if (!reopen.inputs.empty() || !reopen.outputs.empty()) {
    log_info(COMPONENT, "MIDI devices came back; their ports are reopened",
             {{"inputs", static_cast<std::int64_t>(reopen.inputs.size())},
              {"outputs", static_cast<std::int64_t>(reopen.outputs.size())}});
    engine_.worker_wake.notify();
  }
  return reopen;
}

}  // namespace talm
