# cmake -DMANIFEST=install_manifest.txt -P Uninstall.cmake
# Removes every file named in the manifest (which holds DESTDIR-prefixed
# paths), then the project's own folders (a tamsel folder and those below
# it) that this leaves empty, deepest first. Shared folders such as bin/ stay.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run the install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "/tamsel(/|$)")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
# Longer paths first, so that a folder is looked at after its subfolders.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  # rmdir leaves a folder that still holds something.
  execute_process(COMMAND rmdir "${folder}" OUTPUT_QUIET ERROR_QUIET)
endforeach()
file(REMOVE "${MANIFEST}")
