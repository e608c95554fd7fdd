// What the two sides of the platform layer share and nothing else sees.
#pragma once

namespace tavo::platform {

// The calling thread's name as its ThreadCrashStack gave it (kept, up to 47
// bytes, for crash reports); null when it was given none. Async-signal-safe.
void RememberThreadName(const char* name);
const char* GivenThreadName();
// Calls the tests' thread-start observer, when there is one.
void NotifyThreadStart(const char* name);

}  // namespace tavo::platform
