// One installer for every subsystem's registration with the engine, shared by the workbench and tclrun so
// that a script behaves the same in both.
#pragma once

// Registers each subsystem's statements, values and background work (idempotent).
void install_subsystems();
