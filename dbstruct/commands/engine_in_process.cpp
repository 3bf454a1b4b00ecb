/*
 * Hooks the engine into the client while the object lives, and unhooks it before closing its
 * channels.
 */
#include "dbstruct/commands/engine_in_process.h"

#include "applib/client/ix_client.h"

namespace korvan::dbstruct {

EngineInProcess::EngineInProcess() : engine_(files_, index::EngineOptions{}) {
  applib::IxUseInProcess(this);
}

EngineInProcess::~EngineInProcess() {
  applib::IxUseInProcess(nullptr);
  engine_.CloseEveryChannel();
}

}  // namespace korvan::dbstruct
