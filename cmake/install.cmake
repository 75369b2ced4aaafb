# cmake --install: the programs, their manual pages, the sample node, the hosts' examples and
# the sysop's guide. `cmake --build build --target package` makes the release from the same
# rules: zorvane_<version>_<arch>.deb and zorvane-<version>-linux-<arch>.tar.gz.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs a sysop runs, each installed when it is built here (the door server among them).
foreach(prog zorvane zvreset zorvane-setup zorvane-server)
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian keeps them, the version taken from the project's.
file(GLOB ZV_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.[1-8])
find_program(ZV_GZIP gzip REQUIRED)
set(ZV_MAN_GZ "")
foreach(page IN LISTS ZV_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  set(out ${CMAKE_BINARY_DIR}/man/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${out} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
    COMMAND ${ZV_GZIP} -9nf ${out}
    DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake VERBATIM)
  list(APPEND ZV_MAN_GZ ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manpages ALL DEPENDS ${ZV_MAN_GZ})

# The sample node, as a sysop copies it; the hosts' drop files and a door configuration file
# for each kind of host beside it.
install(DIRECTORY sample/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane/sample
        USE_SOURCE_PERMISSIONS PATTERN hosts EXCLUDE)
install(DIRECTORY sample/hosts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane/hosts)

# The door server's systemd unit and a sample boards file (inert: every line a comment).
if(TARGET zorvane-server)
  install(FILES server/zorvane-server.service DESTINATION lib/systemd/system)
  install(FILES server/boards.sample DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane)
endif()

# Documentation; copyright and changelog where Debian's tools look for them.
foreach(doc README.md docs/sysop.md docs/behaviour.md packaging/copyright)
  install(FILES ${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endforeach()
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${ZV_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The programs are linked statically on purpose (one door per node, no loader); lintian is told.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zorvane)

# --- the release packages ---
set(CPACK_PACKAGE_NAME zorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZORVANE")
set(CPACK_PACKAGE_CONTACT "ZORVANE maintainers <maintainers@zorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "code-breaking game door for bulletin board systems")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" ZV_ARCH)
set(CPACK_PACKAGE_FILE_NAME zorvane-${PROJECT_VERSION}-linux-${ZV_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A door for a board's callers: the programs sit in /usr/bin beside the board's own, where the
# host and root find them, so the section is net rather than games (which means /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The synopsis is the summary above; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ZORVANE is a BBS door: a single-player code-breaking game for the callers of
a bulletin board, with the whole door runtime around it (PCBoard drop file and
user record, caller log, time limits, the caller's line, the sysop's local
screen with status lines, chat and shell). It runs under today's hosts from
their DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop files.

zorvane-setup makes a game directory and prints the entry for the host's door
menu; zvreset writes a fresh player file.")
# Statically linked: nothing to depend on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-generators.cmake)
include(CPack)
