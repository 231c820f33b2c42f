# The report queue and watch mode (zorvprinter --watch), with a short soak
# through the private CUPS queues.
zorv_test(tst_reportqueue SOURCES tst_reportqueue.cpp LIBS zorv_app)
zorv_test(tst_watch SOURCES tst_watch.cpp watchsoak.h LIBS zorv_app PRINTERS both)
