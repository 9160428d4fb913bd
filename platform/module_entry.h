// The entry of a module (see platform/module.h), in the module's own source; plain C++, so a module that
// needs no Qt links none.
#pragma once

// In a module: defines its entry, returning object as the Interface the program expects.
#define KOLV_MODULE_ENTRY(name, Interface, object)                                                             \
    extern "C" __attribute__((visibility("default"))) void *kolv_module_##name()                               \
    {                                                                                                          \
        return static_cast<void *>(static_cast<Interface *>(&(object)));                                       \
    }
