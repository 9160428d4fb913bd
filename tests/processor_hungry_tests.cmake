# Tests that keep every processor busy on purpose: ctest gives each all the processors it may use.
set_tests_properties("MediaFrontDoor.ManySoundLoadsAtOnceNeverBlockTheRun" PROPERTIES PROCESSORS 64)
