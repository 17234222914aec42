# What `make install` (cmake --install) puts where. Paths follow
# GNUInstallDirs; the add-on and the units have cache variables of their own.

if(TARGET tamseld)
  install(TARGETS tamseld RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

  # The example units name the program where this installation puts it.
  file(GLOB units CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/examples/*.service
    ${PROJECT_SOURCE_DIR}/examples/*.socket)
  foreach(unit IN LISTS units)
    get_filename_component(name ${unit} NAME)
    file(READ ${unit} text)
    string(REGEX REPLACE "(Exec[A-Za-z]*=[-@+!:]*)[^ \n]*/tamseld"
      "\\1${CMAKE_INSTALL_FULL_SBINDIR}/tamseld" text "${text}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/units/${name} CONTENT "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/units/${name}
      DESTINATION ${TAMSEL_SYSTEMD_UNIT_DIR})
  endforeach()

  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

if(TARGET tamsel-mount)
  install(TARGETS tamsel-mount RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS tamsel LIBRARY DESTINATION ${TAMSEL_ADDON_INSTALL_DIR})
  if(TARGET mount.tamsel)
    install(TARGETS mount.tamsel RUNTIME DESTINATION ${TAMSEL_MOUNT_HELPER_DIR})
  endif()
endif()

if(TARGET tamsel-preference)
  install(TARGETS tamsel-preference RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# `make uninstall`: removes exactly what the last install wrote, from the
# install manifest, and the folders that this leaves empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
    -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files")
