# The main window, driven offscreen; printing through the private CUPS queues.
zorv_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS zorv_ui PRINTERS both)
# The same window on a real X desktop: the tray and the DOS application's window.
zorv_desktop_test(tst_desktop SOURCES tst_desktop.cpp LIBS zorv_ui)
# The real program read through AT-SPI, as a screen reader reads it.
add_test(NAME accessibility COMMAND bash ${ZORV_DESKTOP_SCRIPTS}/run-on-desktop.sh ${ZORV_DESKTOP_DIR}
  bash ${ZORV_DESKTOP_SCRIPTS}/test-accessibility.sh $<TARGET_FILE:zorvprinter> ${PROJECT_SOURCE_DIR})
set_tests_properties(accessibility PROPERTIES ENVIRONMENT "${ZORV_NO_CUPS}"
  FIXTURES_REQUIRED desktop RESOURCE_LOCK desktop TIMEOUT 120)
