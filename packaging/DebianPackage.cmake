# The Debian packages, from this one source: `cpack -G DEB` in the build folder writes
#   kx70_<version>_<arch>.deb       the window (Qt Widgets)
#   kx70d_<version>_<arch>.deb      the collector and its service (QtCore only, no display)
#   kx70-unit_<version>_<arch>.deb  the simulated unit, for trying and testing both
# with everything `cmake --install` puts in their components. Depends lines come from
# dpkg-shlibdeps. kx70d's maintainer scripts are the ones dh_installsystemd writes.

set(KX70_PACKAGE_MAINTAINER "KX70 maintainers <maintainers@kx70.example>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

# Package name of each install component.
set(KX70_PACKAGES window:kx70 collector:kx70d simulator:kx70-unit)

# Manual pages and the changelog go in compressed, as Debian wants them: gzip -n leaves the
# file name and time out, so the bytes depend on the text alone.
set(compressed_files)
foreach(component_and_package ${KX70_PACKAGES})
  string(REPLACE ":" ";" pair ${component_and_package})
  list(GET pair 0 component)
  list(GET pair 1 page)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1)
  set(target ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${target})
  install(FILES ${target} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

configure_file(changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
list(APPEND compressed_files ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(kx70_package_docs ALL DEPENDS ${compressed_files})

# Every package carries the source's copyright file and changelog in a folder of its name.
foreach(component_and_package ${KX70_PACKAGES})
  string(REPLACE ":" ";" pair ${component_and_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window collector simulator)
set(CPACK_PACKAGE_NAME kx70)
set(CPACK_DEBIAN_PACKAGE_SOURCE kx70)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Paths written into installed files at configure time (the service's ExecStart) must be the
# package's, so the packages are made only from a build configured for /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_KX70_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/PackagePrefixCheck.cmake)
set(CPACK_PACKAGE_CONTACT ${KX70_PACKAGE_MAINTAINER})

# Each description: the summary line, then the text. No semicolons in here (CMake reads them
# as list separators), and a line end after the last line: CPack strips the last line of its
# leading blanks otherwise.
set(about_kx70 [=[
KX70 reads the names and values of a networked sensor unit's sensors from the
small document temper.xml that the unit serves over HTTP.
]=])
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "watch a networked sensor unit in a window
${about_kx70}
kx70 reads one unit once or repeatedly, shows up to seven sensors, draws a
rolling strip chart and logs the values to a text file.
")
set(CPACK_DEBIAN_COLLECTOR_DESCRIPTION "collect many networked sensor units for Prometheus and MQTT
${about_kx70}
kx70d reads many units at once without a window, logs them and serves their
values to Prometheus (/metrics, /probe) and to an MQTT broker, where Home
Assistant finds them. Its systemd service is installed but not enabled: put
the units in /etc/kx70/kx70d.conf, then enable it.
")
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated networked sensor unit for trying KX70
${about_kx70}
kx70-unit serves temper.xml as a unit does, with changing values, for trying
and testing the window kx70 and the collector kx70d without a device.
")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The collector and the simulator came in the window's package before 1.1.
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_REPLACES "kx70 (<< 1.1)")
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_BREAKS "kx70 (<< 1.1)")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_REPLACES "kx70 (<< 1.1)")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_BREAKS "kx70 (<< 1.1)")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS kx70-unit)
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_SUGGESTS "kx70-unit, prometheus")
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/kx70d-control/conffiles ${CMAKE_CURRENT_SOURCE_DIR}/kx70d-control/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/kx70d-control/prerm ${CMAKE_CURRENT_SOURCE_DIR}/kx70d-control/postrm)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kx70d serves the dashboard's charts from Debian's dygraphs; the libraries' dependencies are added to it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-dygraphs (>= 2.2)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
