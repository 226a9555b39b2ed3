# The Windows package: a ZIP of the three programs, the manual pages as
# text, a README of its own (how to set the programs up on Windows, with
# its paths and commands), the licence, the nightly batch file, all text
# with CR LF line ends so that Notepad and cmd read them as they should,
# and the sample board (examples\board) to try the programs on.
#
#   cpack --config build-windows/CPackConfig.cmake -B build-windows/package
#
# Its contents unpack into one folder (C:\CONFTALY, say), which is where the
# batch file expects conftaly.exe.
#
# Run as a script (cmake -P) it makes one of those text files:
#   -DSOURCE=file -DOUTPUT=file [-DRENDER=manual-page-renderer;args]
if(CMAKE_SCRIPT_MODE_FILE)
  if(RENDER)
    execute_process(COMMAND ${RENDER} ${SOURCE} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
      message(FATAL_ERROR "${RENDER} ${SOURCE} failed (${status}):\n${errors}")
    endif()
    # A renderer's overstrikes (mandoc's bold, groff's bullet "+ BS o"):
    # the last character of each is the one a plain text shows.
    string(ASCII 8 backspace)
    string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
  else()
    file(READ ${SOURCE} text)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
  return()
endif()

# Everything at the top of the ZIP, no bin/ or doc/ below it.
install(TARGETS conftaly talydate talychart RUNTIME DESTINATION .)

set(windowsdoc ${CMAKE_BINARY_DIR}/windows-doc)
file(MAKE_DIRECTORY ${windowsdoc})
set(windowstexts "")
# conftaly_windows_text(SOURCE NAME [RENDERER...])
function(conftaly_windows_text source name)
  set(out ${windowsdoc}/${name})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${out} "-DRENDER=${ARGN}"
                             -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                     DEPENDS ${source} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                     COMMENT "Making ${name}"
                     VERBATIM)
  set(windowstexts ${windowstexts} ${out} PARENT_SCOPE)
endfunction()

# The pages rendered on the build host, as plain ASCII without overstrikes.
find_program(CONFTALY_GROFF groff)
find_program(CONFTALY_MANDOC mandoc)
mark_as_advanced(CONFTALY_GROFF CONFTALY_MANDOC)
if(CONFTALY_GROFF)
  set(renderer ${CONFTALY_GROFF} -man -Tascii -P-c -P-b -P-u)
elseif(CONFTALY_MANDOC)
  set(renderer ${CONFTALY_MANDOC} -T ascii)
else()
  set(renderer "")
  message(STATUS "Neither groff nor mandoc found: the Windows package holds no manual pages")
endif()
if(renderer)
  foreach(page conftaly talydate talychart)
    conftaly_windows_text(${CMAKE_SOURCE_DIR}/man/${page}.1 ${page}.txt ${renderer})
  endforeach()
endif()
# The project's README is about building on Linux; a Windows user gets the
# setup with drive letters, cmd and the Task Scheduler.
conftaly_windows_text(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt README.txt)
conftaly_windows_text(${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt)
# cmd misreads labels in a batch file with LF line ends alone.
conftaly_windows_text(${CMAKE_SOURCE_DIR}/examples/nightly/conftaly-nightly.cmd conftaly-nightly.cmd)
add_custom_target(windowstexts ALL DEPENDS ${windowstexts})
install(FILES ${windowstexts} DESTINATION .)
# The board's files byte for byte, as the gateway and the board wrote them.
install(FILES ${CMAKE_SOURCE_DIR}/examples/board/WCUUCP.LOG ${CMAKE_SOURCE_DIR}/examples/board/confdesc.dat
              ${CMAKE_SOURCE_DIR}/examples/board/newsgrps.dat
        DESTINATION examples/board)

# The ZIP as a sysop unpacks it, and the sample board reported on from it.
if(CONFTALY_TESTS)
  add_test(NAME install.zip COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/zip-test.sh ${CMAKE_BINARY_DIR}
                                    ${CMAKE_SOURCE_DIR} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install.zip PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME conftaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME conftaly-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR ZIP)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
