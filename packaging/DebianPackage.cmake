# The Debian package: `cpack -G DEB` in the build folder writes kx70_<version>_<arch>.deb with
# everything `cmake --install` puts under /usr. Its Depends line comes from dpkg-shlibdeps.
# Nothing is enabled or started on install: the package has no maintainer scripts.

set(KX70_PACKAGE_MAINTAINER "KX70 maintainers <maintainers@kx70.example>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

# Manual pages and the changelog go in compressed, as Debian wants them: gzip -n leaves the
# file name and time out, so the bytes depend on the text alone.
set(manual_pages kx70 kx70d kx70-unit)
set(compressed_files)
foreach(page ${manual_pages})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1)
  set(target ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${target})
  install(FILES ${target} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
list(APPEND compressed_files ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(kx70_package_docs ALL DEPENDS ${compressed_files})

install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx70)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Paths written into installed files at configure time (the service's ExecStart) must be the
# package's, so the package is made only from a build configured for /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_KX70_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/PackagePrefixCheck.cmake)
set(CPACK_PACKAGE_CONTACT ${KX70_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch networked sensor units: a window, a collector, a simulator")
# No semicolons in here (CMake reads them as list separators), and a line end after the last
# line: CPack strips the last line of its leading blanks otherwise.
set(CPACK_PACKAGE_DESCRIPTION [=[
KX70 reads the names and values of a networked sensor unit's sensors from the
small document temper.xml that the unit serves over HTTP.

This package holds three programs:
 * kx70, a window that reads one unit once or repeatedly, shows up to seven
   sensors, draws a rolling strip chart and logs the values to a text file.
 * kx70d, a collector without a window that reads many units at once, logs
   them and serves their values to Prometheus. Its systemd service is
   installed but not enabled.
 * kx70-unit, a simulated sensor unit for trying and testing both.
]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
