// The host of a precompiled header shared by several targets (see the top-level CMakeLists.txt).
