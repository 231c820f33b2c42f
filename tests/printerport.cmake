# Reports that come in through a printer port: `zorvprinter --enqueue` fed
# through a pipe, and the CUPS backend, run as CUPS runs it and under the
# private scheduler (whose ServerBin holds it, see cups/start-cups.sh).
zorv_test(tst_enqueue SOURCES tst_enqueue.cpp watchprocess.h LIBS zorv_queuewriter)
zorv_test(tst_cupsbackend SOURCES tst_cupsbackend.cpp watchprocess.h LIBS Qt6::Core)
target_compile_definitions(tst_cupsbackend PRIVATE ZORV_TEST_BACKEND="$<TARGET_FILE:zorvprinter_backend>")
zorv_test(tst_printerport SOURCES tst_printerport.cpp watchprocess.h LIBS Qt6::Core PRINTERS cups)
