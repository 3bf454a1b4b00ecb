// The index engine inside xstruc, for the scriptable create when no index
// service runs: the library's client hands it every request in place of
// the service socket while it lives. Single-user with the default number
// of channels, index files named the DOS way, as ixsh's embedded engine;
// every channel is closed when it goes, as kelm closes them when its child
// ends.
#pragma once

#include "applib/client/client_state.h"
#include "index/dos_file_api.h"
#include "index/engine.h"

namespace korvan::dbstruct {

class EngineInProcess final : public applib::InProcessService {
 public:
  EngineInProcess();
  ~EngineInProcess() override;
  EngineInProcess(const EngineInProcess&) = delete;
  EngineInProcess& operator=(const EngineInProcess&) = delete;

  void Serve(index::RequestBlock& block) override { engine_.Dispatch(block); }

 private:
  index::PosixFileApi posix_;
  index::DosFileApi files_{posix_};
  index::Engine engine_;
};

}  // namespace korvan::dbstruct
