# Reports that come in through a printer port: `zorvprinter --enqueue` fed
# through a pipe, and the CUPS backend, run as CUPS runs it and under the
# private scheduler (whose ServerBin holds it, see cups/start-cups.sh).
zorv_test(tst_enqueue SOURCES tst_enqueue.cpp watchprocess.h LIBS zorv_enqueue)
zorv_test(tst_cupsbackend SOURCES tst_cupsbackend.cpp watchprocess.h LIBS Qt6::Core)
target_compile_definitions(tst_cupsbackend PRIVATE ZORV_TEST_BACKEND="$<TARGET_FILE:zorvprinter_backend>")
# The printed jobs' names are read back from the scheduler (cupsjobs.h).
find_package(Cups REQUIRED)
zorv_test(tst_printerport SOURCES tst_printerport.cpp cupsjobs.h watchprocess.h sambaclient.h testusers.h LIBS Qt6::Core Cups::Cups
  PRINTERS cups)
# The Samba printer share of the recipe (on the tests' Samba server, whose
# smbd prints through the tests' scheduler) with the watcher run as the print
# server's user.
get_test_property(samba.start ENVIRONMENT _env)
if(NOT _env)
  set(_env "")
endif()
set_tests_properties(samba.start PROPERTIES ENVIRONMENT "${_env};CUPS_SERVER=${ZORV_CUPS_DIR}/cups.sock")
get_test_property(tst_printerport ENVIRONMENT _env)
set_tests_properties(tst_printerport PROPERTIES
  ENVIRONMENT "${_env};ZORV_USERS_DIR=${ZORV_USERS_DIR};ZORV_SAMBA_DIR=${ZORV_SAMBA_DIR}"
  FIXTURES_REQUIRED "cups;testusers;samba" RESOURCE_LOCK "cups;samba")
