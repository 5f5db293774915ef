// The one engine behind the C functions.
#pragma once

namespace ostrevo::core {

// Stops the process's engine and puts a new one, read from the environment, in its place; the request
// executor starts afresh too. Only for tests that run many cases in one process; nothing may call into the
// engine meanwhile.
void replaceProcessEngine();

} // namespace ostrevo::core
