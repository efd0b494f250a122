# The client as a system-wide installation (scripts/build-deb stages it with
# `cmake --install` under a package root):
#   lib/veltrion/                the program folder: the executable, the
#                                crash box, the updater, the sibling
#                                libraries, webext/, the web archive and the
#                                sounds; the client finds all of them from
#                                where its executable lies
#   bin/veltrion                 a relative symlink into the program folder;
#                                /proc/self/exe resolves it, so the client
#                                still sees lib/veltrion as its folder
#   share/applications/veltrion.desktop
#   share/icons/hicolor/<size>/apps/veltrion.png
# Nothing of the test tree and none of the build's own tools go in; the
# rules form the component "veltrion", the one scripts/build-deb installs.
# The target veltrion_package_files builds everything the rules install.
if(NOT VELTRION_GTK OR NOT TARGET veltrion)
  return()
endif()

set(VT_PACKAGE_PROGRAM_FOLDER lib/veltrion)
set(VT_BUILT_PROGRAM_FOLDER ${PROJECT_BINARY_DIR}/src/app)

set(vt_package_programs veltrion veltrion-crashbox applyupd veltrion-snaptool)
set(vt_package_libraries oasign netfetch netsend acctlink voicesig)
add_custom_target(veltrion_package_files)
add_dependencies(veltrion_package_files ${vt_package_programs} ${vt_package_libraries} veltrion_webext
                 veltrion_icons webkvfs_archive vt_sound_files)

install(TARGETS ${vt_package_programs} RUNTIME DESTINATION ${VT_PACKAGE_PROGRAM_FOLDER} COMPONENT veltrion)
install(TARGETS ${vt_package_libraries} LIBRARY DESTINATION ${VT_PACKAGE_PROGRAM_FOLDER} COMPONENT veltrion
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS veltrion_webext LIBRARY DESTINATION ${VT_PACKAGE_PROGRAM_FOLDER}/webext COMPONENT veltrion
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES
  ${VT_BUILT_PROGRAM_FOLDER}/webkvfs.dat
  ${VT_BUILT_PROGRAM_FOLDER}/Global.wav
  ${VT_BUILT_PROGRAM_FOLDER}/system.wav
  ${VT_BUILT_PROGRAM_FOLDER}/msg.wav
  ${VT_BUILT_PROGRAM_FOLDER}/yjm.mp3
  DESTINATION ${VT_PACKAGE_PROGRAM_FOLDER} COMPONENT veltrion)

# The package manager owns this program folder: the marker tells the update
# engine so even where the user could write into it (root), and the web
# version lets a user's own newer web client win only while it is newer than
# the one the package brought.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/installed-by-package.txt
     CONTENT "Installed by the system's package manager; updates come from there.\n")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/resver.txt CONTENT "${PROJECT_VERSION}\n")
install(FILES ${PROJECT_BINARY_DIR}/packaging/installed-by-package.txt ${PROJECT_BINARY_DIR}/packaging/resver.txt
        DESTINATION ${VT_PACKAGE_PROGRAM_FOLDER} COMPONENT veltrion)

install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${VT_PACKAGE_PROGRAM_FOLDER}/veltrion
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/veltrion\" SYMBOLIC)" COMPONENT veltrion)

# The menu entry of an installed client: found through PATH and the icon
# theme, not by the build's full paths.
file(READ ${PROJECT_SOURCE_DIR}/src/app/veltrion.desktop.in vt_desktop_entry)
string(REPLACE "@EXEC@" "veltrion" vt_desktop_entry "${vt_desktop_entry}")
string(REPLACE "@ICON@" "veltrion" vt_desktop_entry "${vt_desktop_entry}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/veltrion.desktop CONTENT "${vt_desktop_entry}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/veltrion.desktop DESTINATION share/applications COMPONENT veltrion)
install(DIRECTORY ${VT_BUILT_PROGRAM_FOLDER}/icons/hicolor DESTINATION share/icons COMPONENT veltrion
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
