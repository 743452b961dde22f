#include "validation/recording.h"

namespace tarvelo::sim {

const RecordedChannel *FindChannel(const Recording &recording, const std::string &name) {
  for (const RecordedChannel &channel : recording.analog) {
    if (channel.name == name) return &channel;
  }
  return nullptr;
}

}  // namespace tarvelo::sim
