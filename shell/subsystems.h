// One installer for every subsystem's registration with the engine, shared by the workbench and tclrun so
// that a script behaves the same in both.
//
// The registrations come in two halves. The core half needs no window system (the shell's statements, the
// analysis, the recorder, the devices and device links, the questionnaires); the widget half brings the
// screens with their recorder sources and the media, and with them Qt's GUI libraries. The workbench links
// both and installs them together; tclrun links only the core half and loads the widget half as a module
// (libkolv_widgets.so) when a script can reach a subsystem, so a script that cannot starts without loading
// the window system at all. Either way the registrations end up in one order: the core half leaves an
// empty place under the name of every widget-side registration, which that registration takes when it comes.
#pragma once

// Registers every subsystem: the core half, then the widget half (idempotent: a registration is replaced
// by name).
void install_subsystems();
// Registers the core half, with the widget half's places kept (idempotent).
void install_core_subsystems();
// Registers the widget half into the places the core half kept (call it after install_core_subsystems).
void install_widget_subsystems();
