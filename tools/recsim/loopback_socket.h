// The loopback TCP sockets of the simulated recorder and of the relay in front of it.
#pragma once

#include <QString>

// A listening socket on 127.0.0.1:port (0: any free port) that takes over an address a closed one left;
// its address as the workbench names it ("@127.0.0.1:N") into name. -1 when none could be made.
int listen_on_loopback(int port, QString &name);
// A connection to 127.0.0.1:port that sends each write at once; -1 when it is refused.
int connect_to_loopback(int port);
