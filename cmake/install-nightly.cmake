# Run by cmake --install and cpack: the nightly script goes in with the path
# of the conftaly installed beside it as its default, so that a job started
# by cron, whose PATH knows neither /usr/local/bin nor another prefix, finds
# conftaly and talychart without a setting.
#
# Set before it runs: conftaly_nightly_script (the source),
# conftaly_nightly_made (the copy to write in the build tree), and
# conftaly_nightly_bindir and conftaly_nightly_docdir (the configured
# install directories, absolute or under the prefix).
foreach(dir bindir docdir)
  set(${dir} "${conftaly_nightly_${dir}}")
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
file(READ "${conftaly_nightly_script}" script)
set(default_line [=[conftaly=${CONFTALY:-conftaly}]=])
string(FIND "${script}" "\n${default_line}\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${conftaly_nightly_script} has no line ${default_line}")
endif()
string(REPLACE "\n${default_line}\n" "\nconftaly=\${CONFTALY:-${bindir}/conftaly}\n" script "${script}")
file(WRITE "${conftaly_nightly_made}" "${script}")
# An example, not configuration: a sysop copies it into place, so it is not
# executable where it is installed.
file(INSTALL DESTINATION "${docdir}/examples/nightly" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${conftaly_nightly_made}")
