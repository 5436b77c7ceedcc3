# SPDX-License-Identifier: MIT
# The views' placement once more on the screen of the issue it answers: 1600
# x 1000, with window frames, as an offscreen screen (named for its size, so
# the test sees it got the screen it was meant to).
if(TARGET test_gui)
  gtest_discover_tests(test_gui
    TEST_SUFFIX "@1600x1000" TEST_FILTER "ViewsPlacementTest.OnTheScreen*"
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screen-1600x1000.json"
      LABELS gui
    DISCOVERY_TIMEOUT 60)
endif()
