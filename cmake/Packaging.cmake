# Installation: the program, its manual page, the README and the example
# jobs. Everything the program needs at run time (pictures, translations) is
# compiled in; the installed files are for people.
#
#   cmake --install BUILD --prefix PREFIX
#
# scripts/make-package.sh turns such an installation into a Debian package.
include(GNUInstallDirs)

# The version is the project's; `orvane --version` prints it.
target_compile_definitions(orvane PRIVATE ORVANE_VERSION="${PROJECT_VERSION}")

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page carries the version in its footer.
configure_file(${PROJECT_SOURCE_DIR}/doc/orvane.1.in ${PROJECT_BINARY_DIR}/orvane.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example jobs stay plain text: a copy of one runs as it is.
file(GLOB ORVANE_EXAMPLE_JOBS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.job)
install(FILES ${ORVANE_EXAMPLE_JOBS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
