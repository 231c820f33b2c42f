# The shares of the tests' private Samba server, made from the README's
# print-server recipe (data/zorvprinter-samba.conf): the recipe's share moved
# under the server's folder and given the tests' watcher user, and the same
# share owned by another user, and the printer-port recipe's printer share
# (data/zorvprinter-samba-lpt.conf). Written to ${ZORV_SAMBA_SHARES} for
# tests/samba/start-samba.sh (the tests' fixture and bench_share).
set(ZORV_SAMBA_SHARES ${PROJECT_BINARY_DIR}/samba-shares.conf)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/data/zorvprinter-samba.conf)
file(READ ${PROJECT_SOURCE_DIR}/data/zorvprinter-samba.conf _recipe)
string(REPLACE "/srv/zorvprinter/" "@STATE@/server/" _own "${_recipe}")
string(REPLACE "force user = zorvprinter" "force user = @WATCHER@" _own "${_own}")
string(REPLACE "force group = zorvprinter" "force group = @WATCHER@" _own "${_own}")
string(REPLACE "[zostavy]" "[cudzie]" _other "${_own}")
string(REPLACE "@STATE@/server/" "@STATE@/other/" _other "${_other}")
string(REPLACE "@WATCHER@" "@OTHER@" _other "${_other}")
# The printer share of the README's printer-port recipe
# (data/zorvprinter-samba-lpt.conf), spooling into the server's folder.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/data/zorvprinter-samba-lpt.conf)
file(READ ${PROJECT_SOURCE_DIR}/data/zorvprinter-samba-lpt.conf _printer)
string(REPLACE "/var/spool/samba" "@STATE@/spool" _printer "${_printer}")
file(WRITE ${ZORV_SAMBA_SHARES} "${_own}\n${_other}\n${_printer}")
