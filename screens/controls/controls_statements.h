// The control statements' registration with the script engine (part of the screens' registration).
#pragma once

void register_controls_extension();
