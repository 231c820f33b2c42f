# Tests on a real X desktop: a throw-away Xvfb with openbox, a notification
# area and an xterm titled "DOS aplikacia" standing in for the DOS
# application (tests/desktop/start-desktop.sh). CTest starts it before the
# first test that needs it and stops it after the last one, also when tests
# fail. Each build folder has a desktop of its own; Xvfb picks a free display.
string(MD5 _desktop_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_desktop_hash}" 0 10 _desktop_hash)
set(ZORV_DESKTOP_DIR "/tmp/zorvprinter-desktop-${_desktop_hash}" CACHE PATH "Folder of the tests' throw-away X desktop")
set(ZORV_DESKTOP_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/desktop)

add_test(NAME desktop.start COMMAND bash ${ZORV_DESKTOP_SCRIPTS}/start-desktop.sh ${ZORV_DESKTOP_DIR})
set_tests_properties(desktop.start PROPERTIES FIXTURES_SETUP desktop TIMEOUT 60)
add_test(NAME desktop.stop COMMAND bash ${ZORV_DESKTOP_SCRIPTS}/stop-desktop.sh ${ZORV_DESKTOP_DIR})
set_tests_properties(desktop.stop PROPERTIES FIXTURES_CLEANUP desktop)

# The environment of the headless tests, on the xcb platform instead.
set(ZORV_DESKTOP_TEST_ENV ${ZORV_TEST_ENV})
list(REMOVE_ITEM ZORV_DESKTOP_TEST_ENV QT_QPA_PLATFORM=offscreen)
list(APPEND ZORV_DESKTOP_TEST_ENV QT_QPA_PLATFORM=xcb ZORV_DESKTOP_DIR=${ZORV_DESKTOP_DIR})

# zorv_desktop_test(NAME SOURCES ... LIBS ... [CUPS])
# Builds a Qt Test executable like zorv_test and runs it on the desktop, one
# desktop test at a time. The desktop lives for the whole run: a test must
# not rely on the state an earlier one left (which window is active, whether
# the xterm is minimised); ZORV_DOS_WINDOW names the xterm's window. Without
# CUPS the test sees no printer at all; with it, the private CUPS queues.
function(zorv_desktop_test name)
  cmake_parse_arguments(T "CUPS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ZORV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZORV_TEST_PROGRAM="$<TARGET_FILE:zorvprinter>" ZORV_TEST_DOS_WRITER="${ZORV_DOS_WRITER}")
  add_test(NAME ${name} COMMAND bash ${ZORV_DESKTOP_SCRIPTS}/run-on-desktop.sh ${ZORV_DESKTOP_DIR} $<TARGET_FILE:${name}>)
  if(T_CUPS)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ZORV_DESKTOP_TEST_ENV};${ZORV_PRIVATE_CUPS}"
      FIXTURES_REQUIRED "desktop;cups" RESOURCE_LOCK "desktop;cups" TIMEOUT 300)
  else()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ZORV_DESKTOP_TEST_ENV};${ZORV_NO_CUPS}"
      FIXTURES_REQUIRED desktop RESOURCE_LOCK desktop TIMEOUT 300)
  endif()
endfunction()
