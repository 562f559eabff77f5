# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME belvik)
set(CPACK_PACKAGE_VENDOR "Belvik")
set(CPACK_PACKAGE_CONTACT "Belvik developers <belvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare the spectra of two neighbouring stretches of a recording")
set(CPACK_PACKAGE_DESCRIPTION "Belvik opens a mono WAV recording, shows its header and waveform and, for\n\
a cursor and a window width, the ratio of the power spectrum after the cursor\n\
to the one before it, for 1024 frequency bins. The table can be saved or\n\
copied. belvik-ratio computes the same table on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
