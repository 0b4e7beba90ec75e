# The desktop window's tests: a demo program that draws a test picture in the
# window, the Python tests that drive it on a private X server (Xvfb, xdotool,
# xwd, xwininfo, xprop, ImageMagick's convert, openbox), and the GoogleTest
# part that goes into cgrtests.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(CGR_WINDOW_TEST_SOURCES ${PROJECT_SOURCE_DIR}/tests/graphics/windowdisplay_test.cpp)

add_executable(windowdemo tests/window/windowdemo.cpp)
target_link_libraries(windowdemo PRIVATE cgrcore)
cgr_warnings(windowdemo)

# One CTest test per group, so that they run in parallel; each starts its own
# X server on a display number of its own.
foreach(group Picture Keys Scaling NoDisplay)
  add_test(NAME window.${group}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/window/window_test.py
            $<TARGET_FILE:windowdemo> ${CGR_RUN_DIR} ${group})
  set_tests_properties(window.${group} PROPERTIES TIMEOUT 120 LABELS window)
endforeach()
