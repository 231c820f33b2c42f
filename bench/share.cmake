# A print server's Samba share: from a client's close to the job in the CUPS
# spool for each kind of writer, and the CPU of the waiting watcher (as root:
# a private smbd, the tests' users).
include(${PROJECT_SOURCE_DIR}/tests/samba/shares.cmake)
add_executable(bench_share bench_share.cpp ${PROJECT_SOURCE_DIR}/tests/sambaclient.h
  ${PROJECT_SOURCE_DIR}/tests/testusers.h ${PROJECT_SOURCE_DIR}/tests/watchsoak.h)
target_link_libraries(bench_share PRIVATE Qt6::Core)
target_include_directories(bench_share PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_share PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZORV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZORV_PROGRAM="$<TARGET_FILE:zorvprinter>"
  ZORV_SAMBA_SHARES="${ZORV_SAMBA_SHARES}")
add_dependencies(bench_share zorvprinter)
