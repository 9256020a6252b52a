// A TCP port on 127.0.0.1 that nothing listens on right now.
#pragma once

// Binds port 0 on the loopback address and returns the port the kernel chose.
// Another program may take it before the caller does; servers that fail to
// bind are started again on a new port.
int FindFreePort();
