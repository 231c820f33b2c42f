# The main window, driven offscreen; printing through the private CUPS queues.
zorv_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS zorv_gui PRINTERS both)
