// The screens' registration with the script engine.
#pragma once

// Registers the screen, drawing, text, picture and input statements and values (idempotent).
void register_screens_extension();
