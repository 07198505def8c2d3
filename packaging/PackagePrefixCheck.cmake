# Read by cpack before it makes the package: refuse a build configured for another prefix.
if(NOT CPACK_KX70_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "The Debian package installs under ${CPACK_PACKAGING_INSTALL_PREFIX}, but this build is "
                      "configured for ${CPACK_KX70_CONFIGURED_PREFIX}: configure it with "
                      "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} first.")
endif()
