// Registers the graph statements, values and background work with the engine.
#pragma once

void register_graphs_extension();
