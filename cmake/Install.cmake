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
