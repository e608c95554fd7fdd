// For test programs that run many cases in one process (apart from
// session_log.h, which nearly every file includes).
#pragma once

namespace tavo::platform {

// Closes the session log's file and forgets every line and once-key logged so
// far, so that each case's log holds only its own lines, as in a process of
// its own.
void ResetSessionLogForTesting();

}  // namespace tavo::platform
