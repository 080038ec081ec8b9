// The window's ports control over the running engine: openings go through
// the start-up's queue, so the MIDI worker opens the port.
#pragma once

#include "ui/ports_control.h"

namespace talm {

class SynthBackend;
class TalmStartup;

class EnginePortsControl : public PortsControl, public SynthControl {
 public:
  explicit EnginePortsControl(TalmStartup& talm) : talm_(talm) {}

  PortNames list_inputs() const override;
  PortNames list_outputs() const override;
  std::optional<std::string> unavailable_reason(const std::string& name) const override;
  void check_unavailable_outputs() override;
  SynthControl* synth_control() override;
  SynthSettings synth_settings() const override;
  std::optional<std::string> apply_synth_settings(const SynthSettings& settings) override;
  PortNames open_inputs() const override;
  PortNames open_outputs() const override;
  PortAnswer connect_in(const std::string& name) override;
  PortAnswer connect_out(const std::string& name) override;
  PortAnswer disconnect_in(const std::string& name) override;
  PortAnswer disconnect_out(const std::string& name) override;
  void set_thru(bool on) override;
  OutputFormat output_format(const std::string& name) const override;
  void set_output_format(const std::string& name, const OutputFormat& format) override;
  int wheel_range(const std::string& name) const override;
  void set_wheel_range(const std::string& name, int semitones) override;

 private:
  // The MIDI system's built-in synth, or none when the system has no synth.
  SynthBackend* synth_backend() const;

  // Held by reference and not owned, so it must outlive this control.
  TalmStartup& talm_;
};

}  // namespace talm
