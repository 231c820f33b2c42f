# The main window, driven offscreen; printing through the private CUPS queues.
zorv_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS zorv_gui PRINTERS both)
# The same window on a real X desktop: the tray and the DOS application's window.
zorv_desktop_test(tst_desktop SOURCES tst_desktop.cpp LIBS zorv_gui)
