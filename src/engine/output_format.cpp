#include "engine/output_format.h"

namespace talm {

std::shared_ptr<MidiOutputPort> format_output(std::shared_ptr<MidiOutputPort> port,
                                              const OutputFormat& format) {
  (void)format;
  return port;
}

}  // namespace talm
