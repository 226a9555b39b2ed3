# Installing, the manual pages and the Debian package.
#
#   cmake --install build [--prefix DIR]      (DESTDIR=... for a staging root)
#   cpack --config build/CPackConfig.cmake    (a .deb in the current directory)
#
# Only the two programs, their pages, the README and the sample board are
# installed: mkboard is a developer's tool and stays in the build tree.
include(GNUInstallDirs)

install(TARGETS conftaly talydate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/conftaly.1 ${CMAKE_SOURCE_DIR}/man/talydate.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Named one by one: a run in the source tree's board leaves conftaly.cfg and
# conftaly.his there, which must not end up in the package.
install(FILES ${CMAKE_SOURCE_DIR}/examples/board/WCUUCP.LOG ${CMAKE_SOURCE_DIR}/examples/board/confdesc.dat
              ${CMAKE_SOURCE_DIR}/examples/board/newsgrps.dat
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board)

set(CONFTALY_MAINTAINER "CONFTALY developers <conftaly@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME conftaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CONFTALY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "per-conference message report of a BBS mail and news gateway")
# CPack indents the lines for the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "conftaly reads the log WCUUCP.LOG of a bulletin board's mail and news\n"
       "gateway together with the board's files newsgrps.dat and confdesc.dat,\n"
       "and prints per conference how many messages the gateway exported and\n"
       "imported since its last run, plain or with the board's colour codes\n"
       "for a bulletin. talydate sets the date from which the next report\n"
       "starts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONFTALY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left unset: CPack then asks
# dpkg --print-architecture, which is the architecture the programs were built for.
# dpkg-shlibdeps asks the libraries' own packages which versions the
# programs need; without it the package names alone are given.
find_program(CONFTALY_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(CONFTALY_DPKG_SHLIBDEPS)
if(CONFTALY_DPKG_SHLIBDEPS)
  set(shlibdepsdefault ON)
else()
  set(shlibdepsdefault OFF)
endif()
option(CONFTALY_DEB_SHLIBDEPS "Debian package: dependencies from dpkg-shlibdeps" ${shlibdepsdefault})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ${CONFTALY_DEB_SHLIBDEPS})
if(NOT CONFTALY_DEB_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)

# The installed tree, the pages and the package, each in scratch
# directories.  They share the build tree's install_manifest.txt, so they run
# one at a time; 77 means a tool they need is missing.
if(CONFTALY_TESTS)
  foreach(mode tree manpages deb)
    add_test(NAME install.${mode}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install-test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                     ${mode} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION} ${CMAKE_INSTALL_BINDIR}
                     ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR})
    set_tests_properties(install.${mode} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK conftaly_install TIMEOUT 600)
  endforeach()
endif()
