# The report queue and watch mode (zorvprinter --watch), with a short soak
# through the private CUPS queues.
zorv_test(tst_reportqueue SOURCES tst_reportqueue.cpp LIBS zorv_queue)
zorv_test(tst_watch SOURCES tst_watch.cpp watchsoak.h LIBS zorv_queue PRINTERS both)
# A real DOS program under DOSBox writing into the queue of zorvprinter --watch.
zorv_test(tst_dos SOURCES tst_dos.cpp dosclient.h watchsoak.h watchprocess.h testusers.h LIBS Qt6::Core PRINTERS cups)
# What can land in a queue and go wrong around it, each case counted in the
# jobs the private scheduler received.
zorv_test(tst_queuefaults SOURCES tst_queuefaults.cpp watchsoak.h killtrial.h LIBS Qt6::Core PRINTERS cups)

# Users of this machine for the tests that run the watcher as a print
# server's service user runs it (tests/testusers.sh), with a copy of the
# program they can reach.
set(ZORV_USERS_DIR "/tmp/zorvprinter-users-${_build_hash}" CACHE PATH "Folder of the tests' program copy for other users")
add_test(NAME testusers.setup COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/testusers.sh ${ZORV_USERS_DIR}
  $<TARGET_FILE:zorvprinter>)
set_tests_properties(testusers.setup PROPERTIES FIXTURES_SETUP testusers TIMEOUT 60)

# A private Samba server (tests/samba/start-samba.sh) with the share of the
# README's print-server recipe, and the same share owned by another user.
include(${CMAKE_CURRENT_SOURCE_DIR}/samba/shares.cmake)
set(ZORV_SAMBA_DIR "/tmp/zorvprinter-samba-${_build_hash}" CACHE PATH "Folder of the tests' private Samba server")
add_test(NAME samba.start COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/samba/start-samba.sh ${ZORV_SAMBA_DIR}
  ${ZORV_SAMBA_SHARES} yes)
set_tests_properties(samba.start PROPERTIES FIXTURES_SETUP samba FIXTURES_REQUIRED testusers TIMEOUT 60)
add_test(NAME samba.stop COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/samba/stop-samba.sh ${ZORV_SAMBA_DIR})
set_tests_properties(samba.stop PROPERTIES FIXTURES_CLEANUP samba)

# Reports written through that server by libsmbclient and smbclient (and
# through a FUSE mount of it), printed by a watcher run as an ordinary user.
zorv_test(tst_samba SOURCES tst_samba.cpp sambaclient.h testusers.h watchprocess.h watchsoak.h LIBS Qt6::Core
  PRINTERS cups)
foreach(t tst_dos tst_samba)
  get_test_property(${t} ENVIRONMENT _env)
  set_tests_properties(${t} PROPERTIES ENVIRONMENT "${_env};ZORV_USERS_DIR=${ZORV_USERS_DIR};ZORV_SAMBA_DIR=${ZORV_SAMBA_DIR}")
endforeach()
set_tests_properties(tst_dos PROPERTIES FIXTURES_REQUIRED "cups;testusers")
set_tests_properties(tst_samba PROPERTIES FIXTURES_REQUIRED "cups;testusers;samba" RESOURCE_LOCK "cups;samba")
