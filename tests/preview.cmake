zorv_test(tst_preview SOURCES tst_preview.cpp LIBS zorv_ui PRINTERS both)
