# Installing, the manual pages and the Debian package.
#
#   cmake --install build [--prefix DIR]      (DESTDIR=... for a staging root)
#   cpack --config build/CPackConfig.cmake    (a .deb in the current directory)
#
# Only the two programs, their pages, the README, NEWS, the licence, the
# sample board and the nightly examples are installed: mkboard is a
# developer's tool and stays in the build tree.
include(GNUInstallDirs)

# Directories 0755 whatever the umask of whoever installs or packages: one
# built under umask 077 would otherwise give /usr/share/doc/conftaly to root
# alone, and two builds under different umasks different packages.  Files
# get 0644 and programs 0755 from install() itself.  The first and the last
# rule of each component, around every other.
set(conftalyinstalldirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}/examples/board
                        ${CMAKE_INSTALL_DOCDIR}/examples/nightly ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/install-dirs.cmake)
function(conftaly_install_dirs step)
  install(CODE "set(conftaly_dirs_step ${step})
  set(conftaly_dirs [==[${conftalyinstalldirs}]==])")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-dirs.cmake)
  install(CODE "set(conftaly_dirs_step ${step})
  set(conftaly_dirs [==[${conftalyinstalldirs}]==])" COMPONENT debian EXCLUDE_FROM_ALL)
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-dirs.cmake COMPONENT debian EXCLUDE_FROM_ALL)
endfunction()
conftaly_install_dirs(begin)

install(TARGETS conftaly talydate talychart RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripping install (cmake --install --strip, and cpack) also drops the
# compilers' version strings, as Debian's own packages do.
if(CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(installedbin "${CMAKE_INSTALL_BINDIR}")
  else()
    set(installedbin "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program \"$<TARGET_FILE_NAME:conftaly>\" \"$<TARGET_FILE_NAME:talydate>\" \"$<TARGET_FILE_NAME:talychart>\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \"\$ENV{DESTDIR}${installedbin}/\${program}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"${CMAKE_STRIP} --remove-section=.comment \${program} failed\")
        endif()
      endforeach()
    endif()")
endif()

# The pages and the package's changelog are compressed as Debian wants them:
# best compression, and -n keeps name and time stamp out, so that two builds
# give the same bytes.
find_program(CONFTALY_GZIP gzip)
mark_as_advanced(CONFTALY_GZIP)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
set(conftalygzipped "")
function(conftaly_gzip source name)
  set(out ${CMAKE_BINARY_DIR}/doc/${name})
  add_custom_command(OUTPUT ${out}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${out}
                     COMMAND ${CONFTALY_GZIP} -9nf ${out}
                     DEPENDS ${source}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  set(conftalygzipped ${conftalygzipped} ${out}.gz PARENT_SCOPE)
endfunction()

set(manpages ${CMAKE_SOURCE_DIR}/man/conftaly.1 ${CMAKE_SOURCE_DIR}/man/talydate.1 ${CMAKE_SOURCE_DIR}/man/talychart.1)
if(CONFTALY_GZIP)
  foreach(page IN LISTS manpages)
    get_filename_component(name ${page} NAME)
    conftaly_gzip(${page} ${name})
    install(FILES ${CMAKE_BINARY_DIR}/doc/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "gzip not found: the manual pages are installed uncompressed")
  install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The README as installed: its links to files of the source tree that are
# not installed (docs/, the Windows README, the picture of talychart's
# page) become plain text naming them, so that none points nowhere.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
string(REGEX REPLACE "!\\[([^]]*)\\]\\(([^)#:]+)\\)" "(\\1: \\2 in the source tree)" readme "${readme}")
string(REGEX MATCHALL "\\[[^]]*\\]\\([^)#:]+\\)" readmelinks "${readme}")
list(REMOVE_DUPLICATES readmelinks)
foreach(link IN LISTS readmelinks)
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
  if(label STREQUAL target)
    string(REPLACE "${link}" "${label}" readme "${readme}")
  else()
    string(REPLACE "${link}" "${label} (${target})" readme "${readme}")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/readme/README.md.new "${readme}")
configure_file(${CMAKE_BINARY_DIR}/readme/README.md.new ${CMAKE_BINARY_DIR}/readme/README.md COPYONLY)
set(installedreadme ${CMAKE_BINARY_DIR}/readme/README.md)

# cmake --install puts the README and NEWS in place as they are; the
# package holds them as Debian wants them (below), so they are a component
# of their own that the package leaves out.
install(FILES ${installedreadme} ${CMAKE_SOURCE_DIR}/NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT plaindoc)

# The licence as Debian's machine-readable copyright file, made from LICENSE
# so that the two cannot drift apart.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line")
endif()
set(copyrightholders ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" termsstart)
if(termsstart LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT terms")
endif()
string(SUBSTRING "${licence}" ${termsstart} -1 licenceterms)
string(STRIP "${licenceterms}" licenceterms)
# The text as continuation lines: each starts with a blank, an empty one is " .".
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" licenceterms "${licenceterms}")
string(REPLACE "\n" "\n " licenceterms " ${licenceterms}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/copyright
     CONTENT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: CONFTALY

Files: *
Copyright: @copyrightholders@
License: Expat
@licenceterms@
" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Named one by one: a run in the source tree's board leaves conftaly.cfg and
# conftaly.his there, which must not end up in the package.
install(FILES ${CMAKE_SOURCE_DIR}/examples/board/WCUUCP.LOG ${CMAKE_SOURCE_DIR}/examples/board/confdesc.dat
              ${CMAKE_SOURCE_DIR}/examples/board/newsgrps.dat
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board)
# Examples, not configuration: a sysop copies them into place and edits
# them, so the script is not executable where it is installed.  The script
# gets the installed conftaly's path as its default.
install(FILES ${CMAKE_SOURCE_DIR}/examples/nightly/conftaly-nightly.service
              ${CMAKE_SOURCE_DIR}/examples/nightly/conftaly-nightly.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/nightly)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/install-nightly.cmake)
install(CODE "set(conftaly_nightly_script [==[${CMAKE_SOURCE_DIR}/examples/nightly/conftaly-nightly.sh]==])
  set(conftaly_nightly_made [==[${CMAKE_BINARY_DIR}/doc/conftaly-nightly.sh]==])
  set(conftaly_nightly_bindir [==[${CMAKE_INSTALL_BINDIR}]==])
  set(conftaly_nightly_docdir [==[${CMAKE_INSTALL_DOCDIR}]==])")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-nightly.cmake)

# The package's changelog goes into the package alone.  Its top line gives
# the Debian revision, and its upstream version must be the project's.
set(debianchangelog ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debianchangelog})
file(STRINGS ${debianchangelog} changelogtop LIMIT_COUNT 1)
if(NOT changelogtop MATCHES "^conftaly \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with \"conftaly (VERSION-REVISION) \"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog begins with version ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(CONFTALY_DEBIAN_REVISION ${CMAKE_MATCH_2})

# The package's documentation as Debian's policy wants it: the changelogs
# compressed whatever their size, since they only grow, and any other file
# over 4 KiB; the copyright file and the examples as they are.  The size is
# the file's at configure time, and a change of the file configures again.
# conftaly_debiandoc(SOURCE NAME)
function(conftaly_debiandoc source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(SIZE ${source} size)
  if(CONFTALY_GZIP AND (name MATCHES "^changelog" OR size GREATER 4096))
    conftaly_gzip(${source} ${name})
    install(FILES ${CMAKE_BINARY_DIR}/doc/${name}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT debian EXCLUDE_FROM_ALL)
    set(conftalygzipped ${conftalygzipped} PARENT_SCOPE)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME ${name}
            COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endfunction()
if(NOT CONFTALY_GZIP)
  message(STATUS "gzip not found: the package's changelogs and README are not compressed, as Debian wants them")
endif()
conftaly_debiandoc(${debianchangelog} changelog.Debian)
# NEWS is the upstream changelog.
conftaly_debiandoc(${CMAKE_SOURCE_DIR}/NEWS changelog)
conftaly_debiandoc(${installedreadme} README.md)
conftaly_debiandoc(${CMAKE_SOURCE_DIR}/packaging/debian/README.Debian README.Debian)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/conftaly.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME conftaly
        COMPONENT debian EXCLUDE_FROM_ALL)
add_custom_target(compressed ALL DEPENDS ${conftalygzipped})
conftaly_install_dirs(end)

# A role address in a domain reserved for examples (RFC 2606), so that no
# mail goes to anybody's real host; whoever publishes the package gives the
# address that answers with -DCONFTALY_MAINTAINER="Name <address>".
set(CONFTALY_MAINTAINER "CONFTALY developers <conftaly-maint@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME conftaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Upstream version and Debian revision as in the changelog: a version
# without a revision would mark the package as native.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CONFTALY_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT ${CONFTALY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "per-conference message report of a BBS mail and news gateway")
# CPack indents the lines for the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "conftaly reads the log WCUUCP.LOG of a bulletin board's mail and news\n"
       "gateway together with the board's files newsgrps.dat and confdesc.dat,\n"
       "and prints per conference how many messages the gateway exported and\n"
       "imported since its last run, plain or with the board's colour codes\n"
       "for a bulletin. talydate sets the date from which the next report\n"
       "starts, and talychart draws the ledger of past reports that conftaly\n"
       "keeps as one web page of the board's traffic over weeks and years.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONFTALY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The members of the .deb with the mode dpkg-deb gives them, whatever the
# umask of whoever runs cpack.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-members.cmake)
# What cmake --install installs but the README and NEWS as they are
# (Unspecified is every install rule that names no component), then the
# package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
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

# Two builds of one commit make the same package: CPack gives every file
# and member of the package the time in SOURCE_DATE_EPOCH, which is the
# time of the changelog's top entry unless the caller sets it (as
# dpkg-buildpackage does).  The programs carry no build path, as a release
# build has no debug information, and the compressed files no time stamp.
file(STRINGS ${debianchangelog} changelogtrailer REGEX "^ -- " LIMIT_COUNT 1)
set(monthnames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(JOIN "|" monthpattern ${monthnames})
if(NOT changelogtrailer MATCHES
   "^ -- .*>  [A-Z][a-z][a-z], ([0-9]?[0-9]) (${monthpattern}) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "packaging/debian/changelog: the top entry's trailer \"${changelogtrailer}\" "
                      "does not end with a date such as \"Thu, 24 Dec 2026 12:00:00 +0000\"")
endif()
list(FIND monthnames ${CMAKE_MATCH_2} month)
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR offset "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
if(CMAKE_MATCH_7 STREQUAL "-")
  math(EXPR offset "0 - ${offset}")
endif()
# Days since 1970-01-01 in years that begin on 1 March, so that a leap day
# ends its year; 719468 is the day count of 1970-01-01 from 0000-03-01.
if(month LESS 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 10")
else()
  math(EXPR month "${month} - 2")
endif()
math(EXPR yearofera "${year} % 400")
math(EXPR days "${year} / 400 * 146097 + ${yearofera} * 365 + ${yearofera} / 4 - ${yearofera} / 100
                + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR CONFTALY_SOURCE_DATE_EPOCH "${days} * 86400 + ${clock} - ${offset}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake
     CONTENT "# Read by cpack: the time of every file in the package.
if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")
  set(ENV{SOURCE_DATE_EPOCH} @CONFTALY_SOURCE_DATE_EPOCH@)
endif()
" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)

# The installed tree, the pages, the package and its lint, the package
# made again by a second build, the nightly script and the systemd units,
# each in scratch directories.  They share the build tree's
# install_manifest.txt, so they run one at a time; 77 means a tool they need
# is missing.  Only a hardened optimised build makes the package that
# lintian is asked to pass, and only a release build, which holds no debug
# information and so no path of its build tree, one that another build tree
# must make byte for byte.
if(CONFTALY_TESTS)
  # The second build is configured as this one, from an initial cache of
  # every setting here but those naming this tree and the optional parts.
  get_cmake_property(cachevariables CACHE_VARIABLES)
  set(rebuildcache "# The settings of ${CMAKE_BINARY_DIR}, for the build that install.repro makes.\n")
  foreach(variable IN LISTS cachevariables)
    get_property(type CACHE ${variable} PROPERTY TYPE)
    get_property(value CACHE ${variable} PROPERTY VALUE)
    string(FIND "${value}" "${CMAKE_BINARY_DIR}" inthistree)
    if(type MATCHES "^(BOOL|STRING|FILEPATH|PATH|UNINITIALIZED)$" AND inthistree LESS 0
       AND NOT variable MATCHES "^CONFTALY_(TESTS|FUZZ|BENCH)$")
      string(APPEND rebuildcache "set(${variable} [==[${value}]==] CACHE ${type} \"\")\n")
    endif()
  endforeach()
  string(APPEND rebuildcache "set(CONFTALY_TESTS OFF CACHE BOOL \"\")\n")
  file(WRITE ${CMAKE_BINARY_DIR}/install-repro-cache.cmake "${rebuildcache}")

  foreach(mode tree manpages deb lint repro nightly units)
    add_test(NAME install.${mode}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install-test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                     ${mode} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION}-${CONFTALY_DEBIAN_REVISION}
                     ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR})
    set_tests_properties(install.${mode} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK conftaly_install TIMEOUT 600)
  endforeach()
  if(NOT CONFTALY_HARDENED OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set_tests_properties(install.lint PROPERTIES
                         ENVIRONMENT "CONFTALY_NOLINT=not a hardened release build (${CMAKE_BUILD_TYPE})")
  endif()
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set_tests_properties(install.repro PROPERTIES
                         ENVIRONMENT "CONFTALY_NOREPRO=not a release build (${CMAKE_BUILD_TYPE}): its debug information holds the build tree's path")
  endif()
endif()
