# The report queue and watch mode (zorvprinter --watch), with a short soak
# through the private CUPS queues.
zorv_test(tst_reportqueue SOURCES tst_reportqueue.cpp LIBS zorv_app)
zorv_test(tst_watch SOURCES tst_watch.cpp watchsoak.h LIBS zorv_app PRINTERS both)
# A real DOS program under DOSBox writing into the queue of zorvprinter --watch.
zorv_test(tst_dos SOURCES tst_dos.cpp dosclient.h watchsoak.h LIBS Qt6::Core PRINTERS cups)
# What can land in a queue and go wrong around it, each case counted in the
# jobs the private scheduler received.
zorv_test(tst_queuefaults SOURCES tst_queuefaults.cpp watchsoak.h LIBS Qt6::Core PRINTERS cups)
