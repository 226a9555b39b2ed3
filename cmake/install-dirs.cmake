# Run by cmake --install and cpack, at the start (conftaly_dirs_step begin)
# and at the end (end) of each component's install: the directories that
# the install makes get 0755 whatever the umask of whoever installs, as
# mkdir gives them the umask's mode.  Directories that were there before
# keep theirs (Debian's /usr/local is setgid staff), but in a staging root
# (DESTDIR, as cpack makes one for the package, the prefix made before the
# install) every one below the root is the install's own.
#
# Set before it runs: conftaly_dirs_step, and conftaly_dirs (the install
# destinations, absolute or under the prefix).
if(conftaly_dirs_step STREQUAL "begin")
  set(conftaly_dirs_made "")
  foreach(dir IN LISTS conftaly_dirs)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    set(root "$ENV{DESTDIR}")
    string(REGEX REPLACE "/+$" "" root "${root}")
    set(dir "${root}${dir}")
    # The destination and each of its parents that is not there yet, or
    # below the staging root.
    string(LENGTH "${root}/" rootlength)
    # (The install's code runs under no policy: no while(TRUE).)
    set(more yes)
    while(more)
      string(SUBSTRING "${dir}/" 0 ${rootlength} head)
      string(LENGTH "${dir}" length)
      get_filename_component(parent "${dir}" DIRECTORY)
      if(EXISTS "${dir}" AND (root STREQUAL "" OR NOT head STREQUAL "${root}/" OR length LESS rootlength))
        set(more "")
      else()
        list(APPEND conftaly_dirs_made "${dir}")
        if(parent STREQUAL dir)
          set(more "")
        endif()
        set(dir "${parent}")
      endif()
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES conftaly_dirs_made)
else()
  foreach(dir IN LISTS conftaly_dirs_made)
    if(IS_DIRECTORY "${dir}")
      file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                                  WORLD_EXECUTE)
    endif()
  endforeach()
endif()
