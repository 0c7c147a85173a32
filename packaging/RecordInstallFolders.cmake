# Run by `cmake --install` before it installs anything: adds the folders that
# this install is about to create to ORVANE_FOLDER_LIST, deepest first, so
# that an uninstall can remove them after the files of install_manifest.txt,
# and no folder that was there before. Folders listed by an earlier install
# into the same place are kept while they exist; others are dropped. Like
# install_manifest.txt, the list names the installed paths without DESTDIR.
#   ORVANE_FOLDERS       the install's destination folders, relative to the prefix
#   ORVANE_FOLDER_LIST   the list to update
get_filename_component(_root "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(_destdir "$ENV{DESTDIR}")

set(_made)
if(EXISTS "${ORVANE_FOLDER_LIST}")
  file(STRINGS "${ORVANE_FOLDER_LIST}" _earlier)
  foreach(_path IN LISTS _earlier)
    string(FIND "${_path}/" "${_root}/" _at)
    if(_at EQUAL 0 AND IS_DIRECTORY "${_destdir}${_path}")
      list(APPEND _made "${_path}")
    endif()
  endforeach()
endif()

foreach(_folder IN LISTS ORVANE_FOLDERS)
  get_filename_component(_path "${_root}/${_folder}" ABSOLUTE)
  get_filename_component(_parent "${_path}" DIRECTORY)
  # Up from the folder to the first one that exists (the prefix's own
  # parents too, when the prefix is new).
  while(NOT EXISTS "${_destdir}${_path}" AND NOT _parent STREQUAL _path)
    list(APPEND _made "${_path}")
    set(_path "${_parent}")
    get_filename_component(_parent "${_path}" DIRECTORY)
  endwhile()
endforeach()

# A folder sorts after its parent, so descending order is deepest first.
list(REMOVE_DUPLICATES _made)
list(SORT _made ORDER DESCENDING)
list(JOIN _made "\n" _text)
if(_text)
  string(APPEND _text "\n")
endif()
file(WRITE "${ORVANE_FOLDER_LIST}" "${_text}")
