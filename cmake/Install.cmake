# Every install rule of the project. Destinations follow GNUInstallDirs, so a packager's
# CMAKE_INSTALL_BINDIR, CMAKE_INSTALL_DATADIR and prefix apply; the programs find their data with the
# same layout (VENNIC_INSTALLED_DATA).

foreach(program VennicServer Vennic)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()

install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION "${VENNIC_DATA_DESTINATION}/resources")
# Derived at build time when the pinyin dictionary is there; search reads Chinese names character by
# character without it.
install(FILES "${VENNIC_BUILD_DATA}/pinyin-readings.table" DESTINATION "${VENNIC_DATA_DESTINATION}" OPTIONAL)

# The trigger shows in the desktop's application menus; the launcher's entry claims the vennic URL
# scheme, so a desktop that opens vennic:// starts (or reaches) the launcher.
install(FILES "${CMAKE_SOURCE_DIR}/desktop/vennic.desktop" "${CMAKE_SOURCE_DIR}/desktop/vennic-server.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# The program's icon in the hicolor theme, which every desktop looks in: the drawn sizes and the
# scalable picture they were made from (scripts/make-icons).
install(DIRECTORY "${CMAKE_SOURCE_DIR}/desktop/icons/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${CMAKE_SOURCE_DIR}/resources/AppIcon.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME vennic.svg)

# Last: the list of what was installed, relative to the prefix, in the data folder. An update replaces
# only these files and the data folder's own (platform/update/Installer.h), never another program's.
install(CODE "set(VENNIC_MANIFEST_DATA \"${VENNIC_DATA_DESTINATION}\")")
install(CODE [[
  # The installed files are named without DESTDIR, the place to write to with it.
  if(IS_ABSOLUTE "${VENNIC_MANIFEST_DATA}")
    set(manifest "${VENNIC_MANIFEST_DATA}/installed-files")
  else()
    set(manifest "${CMAKE_INSTALL_PREFIX}/${VENNIC_MANIFEST_DATA}/installed-files")
  endif()
  set(listing "")
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES manifest)
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_PREFIX}" "${installed}")
    if(NOT relative MATCHES "^\\.\\./")
      string(APPEND listing "${relative}\n")
    endif()
  endforeach()
  message(STATUS "Installing: $ENV{DESTDIR}${manifest}")
  file(WRITE "$ENV{DESTDIR}${manifest}" "${listing}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${manifest}")
]])
