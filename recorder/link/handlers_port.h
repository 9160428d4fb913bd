// The port statements and values of the recorder extension (port 2, port 1 text, flushing, FTDI pins).
#pragma once

#include "engine/extension.h"

void register_port_statements(HandlerTable &t);
void register_port_values(ValueHandlerTable &t);
