# The Debian package: `cmake --build build --target package` writes
# talm_<version>_<arch>.deb into the build folder. Only what `talm` needs at run
# time goes in: the program, its icons, the menu entry and the "tunings" folder,
# with what a Debian system expects beside a program: the manual page, the
# AppStream metainfo, the bash completion, the copyright and the changelog.
include(GNUInstallDirs)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog
  @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(talm_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talm)
set(CPACK_PACKAGE_VENDOR "Talm")
set(CPACK_PACKAGE_CONTACT "Talm developers <talm@talm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI retuner for live playing in historical temperaments and pure intervals")
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Talm re-sends every key of an ordinary MIDI keyboard as an MPE note bent to\n"
    "the chosen tuning: equal temperament, historical temperaments, world scales,\n"
    "the player's own targets, a tuning measured from a recording, or automatic\n"
    "modes that follow the harmony.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/talm")
# The library dependencies (libfluidsynth3 among them) are read off the
# binary; JACK's server is needed by the fallback MIDI system and the tuner
# but is not linked, and the built-in synthesiser plays the General MIDI font
# of timgm6mb-soundfont unless the player picks another. Qt's own dialogs
# speak Nynorsk with qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2, timgm6mb-soundfont, qt6-translations-l10n")
# Every symbol in the texts is drawn from DejaVu (a test checks the catalogue
# against its fonts), so the package brings it along.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
include(CPack)
