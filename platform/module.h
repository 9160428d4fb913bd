// Modules: the parts of the program that bring large outside libraries (the browser engine of the HTML
// view, the media framework, the PDF renderer, the sound and speech libraries) are shared libraries of
// their own in the program folder, libkolv_NAME.so, loaded when a statement first needs one. A script pays
// at start only for what it uses: the dynamic loader's work for those libraries (a hundred of them with
// their own dependencies) was most of a short run's time.
//
// Each module has one entry, the C function kolv_module_NAME (platform/module_entry.h), which returns the
// module's interface: an abstract class declared beside the code that uses it. A module is looked up by
// absolute path only, in the executable's own folder (the build puts every program, the tests' too, and
// every module into bin/); never through a search path a user sets.
#pragma once

namespace module {

// The interface of module name, loaded on the first call (later calls answer from the first). nullptr
// when the module cannot be loaded (missing, damaged, without its entry); that is alerted once, and the
// feature behaves as without its device or file.
void *load(const char *name);

// The interface when module name is loaded already, else nullptr (for questions that need no module
// when none was used, such as the end of a run).
void *loaded(const char *name);

template <class Interface>
Interface *get(const char *name)
{
    return static_cast<Interface *>(load(name));
}

template <class Interface>
Interface *if_loaded(const char *name)
{
    return static_cast<Interface *>(loaded(name));
}

} // namespace module
