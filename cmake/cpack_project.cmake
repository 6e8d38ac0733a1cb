# Run by cpack before it makes the package: the packager's maintainer in the control file
# and in the changelog's trailer, found at packaging time, or the packager is told.
include(${CPACK_V2P_SOURCE_DIR}/cmake/package_maintainer.cmake)
v2p_find_maintainer(maintainer "${CPACK_V2P_GIVEN_MAINTAINER}" "${CPACK_V2P_SOURCE_DIR}")
if(maintainer STREQUAL "")
  message(FATAL_ERROR "v2pedit: the package needs a maintainer: set DEBFULLNAME and DEBEMAIL "
                      "(as for dch), or configure with "
                      "-DV2P_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
v2p_write_changelog(${CPACK_V2P_SOURCE_DIR} ${CPACK_V2P_BINARY_DIR} ${CPACK_PACKAGE_VERSION}
                    "${maintainer}" "${CPACK_V2P_PACKAGE_DATE}")
