# A way back from cmake --install that removes what the installations into
# one prefix put there, and nothing else.
#
# install_record_begin(<folder> <dir>...)
#   Before every other install rule: notes which of the <dir>s (relative to
#   the prefix) and of their parents do not exist yet, and so will have
#   been made by this installation. <folder> is where the record goes, the
#   programs' folder.
#
# install_record_end()
#   After every other install rule: installs Uninstall.cmake into <folder>
#   as uninstall.cmake, and writes <folder>/installed.txt: each file this
#   installation put there with its SHA-256 ("<sum> <path>"), and each
#   folder it made ("folder <path>"), every path relative to <folder>.
#   What an earlier installation into the same prefix recorded stays
#   recorded. Paths relative to the record hold for any prefix, with blanks
#   or not, and in a staging folder (DESTDIR) wherever it is moved.
#
# Both belong to the component "uninstall"; the Debian package leaves them
# out (debian/rules), as dpkg has its own way back.

function(install_record_begin folder)
  set_property(GLOBAL PROPERTY _install_record_folder "${folder}")
  set(dirs "")
  foreach(dir IN LISTS ARGN)
    string(APPEND dirs " [==[${dir}]==]")
  endforeach()
  install(CODE "set(_record_folder [==[${folder}]==])\nset(_record_dirs${dirs})"
    COMPONENT uninstall)
  install(CODE [[
    cmake_path(ABSOLUTE_PATH _record_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    set(_record_made "")
    foreach(dir IN LISTS _record_dirs)
      cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
      while(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}")
        list(APPEND _record_made "${dir}")
        cmake_path(GET dir PARENT_PATH parent)
        if(parent STREQUAL dir)
          break()
        endif()
        set(dir "${parent}")
      endwhile()
    endforeach()
    set(_record_earlier "")
    if(EXISTS "$ENV{DESTDIR}${_record_folder}/installed.txt")
      file(STRINGS "$ENV{DESTDIR}${_record_folder}/installed.txt" _record_earlier)
    endif()
  ]] COMPONENT uninstall)
endfunction()

function(install_record_end)
  get_property(folder GLOBAL PROPERTY _install_record_folder)
  install(FILES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Uninstall.cmake"
    DESTINATION "${folder}" RENAME uninstall.cmake COMPONENT uninstall)
  install(CODE [[
    set(record "")
    set(paths "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      file(SHA256 "$ENV{DESTDIR}${file}" sum)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${_record_folder}" OUTPUT_VARIABLE path)
      list(APPEND record "${sum} ${path}")
      list(APPEND paths "${path}")
    endforeach()
    foreach(dir IN LISTS _record_made)
      if(IS_DIRECTORY "$ENV{DESTDIR}${dir}")
        cmake_path(RELATIVE_PATH dir BASE_DIRECTORY "${_record_folder}" OUTPUT_VARIABLE path)
        list(APPEND record "folder ${path}")
        # Every folder within one that this installation made is its own
        # too, an empty one among them (a case's input.dat).
        file(GLOB_RECURSE inside LIST_DIRECTORIES true "$ENV{DESTDIR}${dir}/*")
        foreach(entry IN LISTS inside)
          if(IS_DIRECTORY "${entry}")
            string(LENGTH "$ENV{DESTDIR}" skip)
            string(SUBSTRING "${entry}" ${skip} -1 entry)
            cmake_path(RELATIVE_PATH entry BASE_DIRECTORY "${_record_folder}" OUTPUT_VARIABLE path)
            list(APPEND record "folder ${path}")
          endif()
        endforeach()
      endif()
    endforeach()
    # An earlier file that this installation did not replace keeps its sum.
    # (Install scripts run without policies: no IN_LIST.)
    foreach(line IN LISTS _record_earlier)
      set(replaced -1)
      if(line MATCHES "^[0-9a-f]+ (.+)$")
        list(FIND paths "${CMAKE_MATCH_1}" replaced)
      endif()
      if(replaced EQUAL -1)
        list(APPEND record "${line}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES record)
    list(JOIN record "\n" record)
    file(WRITE "$ENV{DESTDIR}${_record_folder}/installed.txt" "${record}\n")
  ]] COMPONENT uninstall)
endfunction()
