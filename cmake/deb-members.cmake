# Run by cpack after it made the .deb: the members of its ar archive
# (debian-binary, control.tar.*, data.tar.*) get mode 0644, as dpkg-deb
# gives them, in place of the mode of the files cpack wrote them from,
# which the umask of whoever runs cpack sets (0600 under umask 077): two
# builders would otherwise make two different packages.
#
# An ar archive is "!<arch>\n", then each member: a header of 60 ASCII
# bytes (the mode, in octal, 8 bytes from byte 40; the size in decimal, 10
# bytes from byte 48), its bytes, and a pad byte after an odd size.
set(magic_size 8)
set(header_size 60)
set(mode_at 40)
set(size_at 48)
set(wanted_mode "100644  ")
find_program(conftaly_dd dd)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" total)
  set(at ${magic_size})
  while(at LESS total)
    file(READ "${package}" mode OFFSET ${at} LIMIT ${header_size})
    string(SUBSTRING "${mode}" ${size_at} 10 size)
    string(SUBSTRING "${mode}" ${mode_at} 8 mode)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member at byte ${at}")
    endif()
    if(NOT mode STREQUAL wanted_mode)
      if(NOT conftaly_dd)
        message(FATAL_ERROR "dd is needed to give the members of ${package} mode 0644")
      endif()
      math(EXPR mode_byte "${at} + ${mode_at}")
      file(WRITE "${package}.mode" "${wanted_mode}")
      execute_process(COMMAND "${conftaly_dd}" "if=${package}.mode" "of=${package}" bs=1 seek=${mode_byte} conv=notrunc
                      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      file(REMOVE "${package}.mode")
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dd could not give the members of ${package} mode 0644")
      endif()
    endif()
    math(EXPR at "${at} + ${header_size} + ${size} + ${size} % 2")
  endwhile()
endforeach()
