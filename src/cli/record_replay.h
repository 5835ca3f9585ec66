// --record FILE and --replay FILE: a trace of everything a run exchanged with the module,
// and a run answered from such a trace by the replay module.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bus/hid_bus.h"
#include "session/backend.h"
#include "trace/tracing_bus.h"

namespace verdanthos::cli {

// With a recordPath: makes the file, or with overwrite empties a regular file already
// there, and puts the recorder in front of bus (bus then points at it). A symbolic link at
// the path is never followed, and a FIFO, device or directory (/dev/stdout, which the log
// shares) never written. False, said on err, when the file cannot be written, is there
// already and overwrite was not asked, or is one of the run's inputs (the update file, a
// trace or a scenario given the other way round would be destroyed).
bool StartRecording(const std::string& recordPath, bool overwrite,
                    const std::vector<std::string>& inputs, link::HidBus*& bus,
                    std::unique_ptr<link::TracingBus>& recorder, std::ostream& err);

// Once the run is over: a replay that left its recording, or stopped short of its end,
// fails with kExitDiverged and says where; a trace cut short by a write error is
// said. Otherwise gives code.
int FinishRecordReplay(const session::Backend& backend, const link::TracingBus* recorder,
                       const std::string& recordPath, int code, std::ostream& err);

}  // namespace verdanthos::cli
