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
  # mount(8)'s helper is tamsel-mount under the name mount.tamsel: a link to
  # the installed program.
  tamsel_install_dir(helper_dir ${TAMSEL_MOUNT_HELPER_DIR})
  file(RELATIVE_PATH program ${helper_dir} ${CMAKE_INSTALL_FULL_BINDIR}/tamsel-mount)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/helper)
  file(CREATE_LINK ${program} ${PROJECT_BINARY_DIR}/helper/mount.tamsel SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/helper/mount.tamsel
    DESTINATION ${TAMSEL_MOUNT_HELPER_DIR})
  file(WRITE ${PROJECT_BINARY_DIR}/helper/mount.tamsel.8 ".so man8/tamsel-mount.8\n")
  install(FILES ${PROJECT_BINARY_DIR}/helper/mount.tamsel.8
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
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
