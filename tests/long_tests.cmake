# The tests that take longest, with their seconds on a small machine (two processors, the test build). The
# test command starts the costliest first, so that none of them begins when the others are nearly done and
# the whole run waits for it alone. ctest orders the other tests by their times in the run before in the
# same build folder, which a fresh one (a clean clone, the continuous integration) does not have. A name
# that no longer exists is passed over.
set_tests_properties(
  "WebView.PagesShowCloseAndFollowOneAnother"
  PROPERTIES COST 80)
set_tests_properties(
  "ApplicationTest.APressDuringAWaitIsTheStatementsThatAsksForIt"
  "MovieScreen.MovieShowsInFreshServersEveryTime"
  PROPERTIES COST 60)
set_tests_properties(
  "ApplicationTest.AQuestionnaireStartedRightAfterItsWindowClosedWaitsAndEveryRunIsRecorded"
  "OnlineTclrun.RepliesAreReadWholeAtTheLinesPace"
  PROPERTIES COST 40)
set_tests_properties(
  "FrontDoorTest.QdfrunWritesTheTableAndItsWorkbookBothOrNeitherUnderALock"
  PROPERTIES COST 30)
