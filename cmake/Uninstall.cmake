# DESTDIR=... cmake -DMANIFEST=install_manifest.txt -P Uninstall.cmake
# Removes every file that the manifest names (below $DESTDIR, as the install
# put them), then the project's own folders (a tamsel folder and those below
# it) that this leaves empty, deepest first. Shared folders such as bin/ stay.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run the install first)")
endif()
set(destdir "$ENV{DESTDIR}")
file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(file IN LISTS files)
  set(path "${destdir}${file}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder MATCHES "/tamsel(/|$)")
    list(APPEND folders "${destdir}${folder}")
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
