#include "engine/output_format.h"

#include "engine/mts_output.h"

namespace talm {

std::shared_ptr<MidiOutputPort> format_output(std::shared_ptr<MidiOutputPort> port,
                                              const OutputFormat& format) {
  if (format.mts) return std::make_shared<MtsOutputPort>(std::move(port));
  return port;
}

}  // namespace talm
